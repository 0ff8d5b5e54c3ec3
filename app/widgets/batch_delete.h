#pragma once

#include "widgets/dialogs.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

// The selection of batch mode: the ids the mode was started on and the ids ticked among them
// (always a subset). Both keep their insertion order.
class BatchSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY changed)
public:
    using QObject::QObject;

    bool active() const { return m_active; }
    const QStringList &visibleIds() const { return m_visible; }
    QStringList selectedIds() const { return m_selected; }
    int selectedCount() const { return int(m_selected.size()); }
    bool allSelected() const;
    Q_INVOKABLE bool isSelected(const QString &id) const { return m_selectedSet.contains(id); }
    Q_INVOKABLE bool isVisible(const QString &id) const { return m_visibleSet.contains(id); }

    void start(const QStringList &ids);
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void toggleAll();
    Q_INVOKABLE void finish();
    void retain(const QStringList &ids);

Q_SIGNALS:
    void changed();

private:
    bool m_active = false;
    QStringList m_visible;
    QSet<QString> m_visibleSet;
    QStringList m_selected;
    QSet<QString> m_selectedSet;
};

// The warning shown before a batch deletion.
QString deletionWarning(bool synced, bool otherDevices = false, int references = 0);

// Asks whether count selected entries should be deleted; true only for "Delete".
QCoro::Task<bool> confirmBatchDelete(Dialogs *dialogs, int count, QString warning);
