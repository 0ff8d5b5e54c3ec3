#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

// Objects a screen makes once per key and hands to its view again and again (the file action
// runner of a picture or a card): made on first use, found afterwards. With a limit, the oldest
// made goes (deleteLater) beyond it. The screen owns them (their parent); one deleted elsewhere is
// made anew.
template <typename T> class KeptObjects {
public:
    explicit KeptObjects(qsizetype limit = 0) : m_limit(limit) {}

    T *find(const QString &key) const { return m_kept.value(key); }

    // The object kept under the key, else the one `make` makes (which may be null: nothing kept).
    template <typename Make> T *get(const QString &key, Make &&make)
    {
        if (T *kept = find(key))
            return kept;
        T *made = std::forward<Make>(make)();
        if (!made)
            return nullptr;
        m_kept.insert(key, made);
        m_order.removeAll(key);
        m_order << key;
        while (m_limit > 0 && m_order.size() > m_limit) {
            if (T *old = m_kept.take(m_order.takeFirst()))
                old->deleteLater();
        }
        return made;
    }

private:
    QHash<QString, QPointer<T>> m_kept;
    QList<QString> m_order;
    qsizetype m_limit;
};
