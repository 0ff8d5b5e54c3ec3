#pragma once

#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class LocalClipboard;

// The icon order screen: the bottom bar's icons as a list the user reorders by dragging each row
// by its handle. The order is read with "getOrder" and saved with "setOrder" of the clipboard
// history's commands; the main shell follows the saved order at once. A failed save shows the
// order as it was before the change. KeyboardTabOrderScreen.qml shows it.
class KeyboardTabOrderScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    // One row per icon in display order, with the role "modeId" (0 Phrases, 1 Images, ...).
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
public:
    // The default of the desktop's four icons, and of a seven-icon row (Add before Settings).
    static const QList<int> kDefaultOrder;
    static const QList<int> kDefaultSevenOrder;

    // Starts loading the order at once.
    explicit KeyboardTabOrderScreenState(LocalClipboard *clipboard, QObject *parent = nullptr);

    bool loaded() const { return m_order.has_value(); }
    bool saving() const { return m_saving.isSet(); }
    QString notice() const { return m_notice; }
    QAbstractListModel *rows() const { return m_rows; }
    QList<int> order() const { return m_order.value_or(QList<int>()); }

    // The row at `from` dropped so that it ends up at `to` (both positions in the list shown).
    Q_INVOKABLE void reorder(int from, int to);
    Q_INVOKABLE void restoreDefault();
    // The retry button of a failed load.
    Q_INVOKABLE void load();

    QCoro::Task<> loadFlow();
    QCoro::Task<> reorderFlow(int from, int to);
    QCoro::Task<> restoreDefaultFlow();

Q_SIGNALS:
    void loadedChanged();
    void savingChanged();
    void noticeChanged();

private:
    QCoro::Task<> save(QList<int> next);
    void show(QList<int> order);
    void setNotice(const QString &notice);

    LocalClipboard *m_clipboard;
    std::optional<QList<int>> m_order;
    QString m_notice;
    BusyFlag m_saving;
    BusyFlag m_loading;
    RoleListModel<int> *m_rows;
};
