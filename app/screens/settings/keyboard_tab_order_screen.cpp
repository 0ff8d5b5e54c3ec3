/*
 * Keeps the icon order as a list of mode ids, loads it from the clipboard object and saves each
 * change back. show() is the one place that writes both the order and the row model, so the two
 * agree. A change is shown first, then saved, and undone if saving fails. Until an order has been
 * loaded, reordering and restoring do nothing; while a save runs, further changes are dropped.
 */
#include "screens/settings/keyboard_tab_order_screen.h"

#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "platform/local_clipboard.h"

const QList<int> KeyboardTabOrderScreenState::kDefaultOrder{0, 1, 2, 3};
// Here 5 stands before 4, so this is not a plain count from 0 to 6.
const QList<int> KeyboardTabOrderScreenState::kDefaultSevenOrder{0, 1, 2, 3, 5, 4, 6};

// m_saving reports its changes through savingChanged; m_loading has no callback, as no property
// shows it. The row key is the mode id, so a row keeps its key when it moves.
KeyboardTabOrderScreenState::KeyboardTabOrderScreenState(LocalClipboard *clipboard, QObject *parent)
    : QObject(parent), m_clipboard(clipboard), m_saving([this] { emit savingChanged(); }),
      m_rows(new RoleListModel<int>({{"modeId", [](const int &id) { return QVariant(id); }}},
                                    [](const int &id) { return QString::number(id); }, this))
{
    load();
}

void KeyboardTabOrderScreenState::setNotice(const QString &notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

void KeyboardTabOrderScreenState::show(QList<int> order)
{
    // Read before m_order is assigned, because loaded() looks at m_order. The signal goes out for
    // the first order only, once rows and m_order are both in place.
    const bool wasLoaded = loaded();
    m_rows->setRows(order);
    m_order = std::move(order);
    if (!wasLoaded)
        emit loadedChanged();
}

void KeyboardTabOrderScreenState::load() { launchDetached(loadFlow(), QStringLiteral("loading the icon order")); }

QCoro::Task<> KeyboardTabOrderScreenState::loadFlow()
{
    // Without a clipboard object nothing is loaded: loaded() stays false and no notice is set.
    if (!m_clipboard)
        co_return;
    LocalClipboard *clipboard = m_clipboard;
    // A failure to read is the screen's own notice, not a message.
    QCoro::Task<> running = runUserFlow(this, &m_loading, UserFlow{QStringLiteral("loading the icon order"), nullptr, FailureReport::log, {}},
                         [this, clipboard](FlowScope &scope) -> QCoro::Task<> {
                             try {
                                 QCoro::Task<QList<int>> reading = clipboard->order();
                                 QList<int> order = co_await scope.step(std::move(reading));
                                 show(std::move(order));
                                 setNotice({});
                             } catch (const FlowClosed &) {
                                 // A closed flow passes straight through, ahead of the general
                                 // handler, and sets no notice.
                                 throw;
                             } catch (const std::exception &) {
                                 scope.checkOpen();
                                 setNotice(::tr(QStringLiteral("读取失败，请重试"), QStringLiteral("Could not load. Please retry.")));
                                 // Rethrown so that runUserFlow still sees the failure. An order
                                 // shown earlier stays, since show() was not reached.
                                 throw;
                             }
                         });
    co_await std::move(running);
}

void KeyboardTabOrderScreenState::reorder(int from, int to)
{
    launchDetached(reorderFlow(from, to), QStringLiteral("reordering the icons"));
}

void KeyboardTabOrderScreenState::restoreDefault()
{
    launchDetached(restoreDefaultFlow(), QStringLiteral("restoring the icon order"));
}

QCoro::Task<> KeyboardTabOrderScreenState::reorderFlow(int from, int to)
{
    if (m_saving.isSet() || !m_order)
        co_return;
    const QList<int> &current = *m_order;
    // Positions outside the list and a drop on the same place end here, so move() gets valid
    // indexes and an unchanged order is not saved.
    if (from < 0 || from >= current.size() || to < 0 || to >= current.size() || from == to)
        co_return;
    QList<int> next = current;
    // `to` is the final index: {0, 1, 2, 3} with from 0 and to 2 becomes {1, 2, 0, 3}.
    next.move(from, to);
    co_await save(std::move(next));
}

QCoro::Task<> KeyboardTabOrderScreenState::restoreDefaultFlow()
{
    if (m_saving.isSet() || !m_order)
        co_return;
    // The length of the current order picks the default: seven icons get the seven-icon one, any
    // other length the four-icon one.
    co_await save(m_order->size() == kDefaultSevenOrder.size() ? kDefaultSevenOrder : kDefaultOrder);
}

QCoro::Task<> KeyboardTabOrderScreenState::save(QList<int> next)
{
    // Both callers have checked that m_order holds a value. The copy must be taken before
    // show(next) replaces it.
    const QList<int> previous = *m_order;
    LocalClipboard *clipboard = m_clipboard;
    // The new order shows at once; a failed save puts back exactly what was shown before.
    show(next);
    QCoro::Task<> running = runUserFlow(this, &m_saving, UserFlow{QStringLiteral("saving the icon order"), nullptr, FailureReport::log, {}},
                         [this, clipboard, previous, next](FlowScope &scope) -> QCoro::Task<> {
                             try {
                                 // Thrown inside the try so that a missing clipboard ends like a
                                 // failed save, with the old order back and the notice set.
                                 if (!clipboard)
                                     throw AppError(AppError::Kind::state, QStringLiteral("no clipboard history"));
                                 QCoro::Task<> saving = clipboard->setOrder(next);
                                 co_await scope.step(std::move(saving));
                                 setNotice({});
                             } catch (const FlowClosed &) {
                                 throw;
                             } catch (const std::exception &) {
                                 // Checked after the wait and before the order and the notice are
                                 // touched.
                                 scope.checkOpen();
                                 show(previous);
                                 setNotice(::tr(QStringLiteral("保存失败，请重试"), QStringLiteral("Could not save. Please retry.")));
                                 throw;
                             }
                         });
    co_await std::move(running);
}
