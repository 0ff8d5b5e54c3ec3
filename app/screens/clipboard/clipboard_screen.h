#pragma once

#include "screens/clipboard/clipboard_record_model.h"
#include "widgets/screen_state.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class Dialogs;
class LocalClipboard;
class RepeatingTimer;
class TimerFactory;
class Toasts;

// The Clipboard tab: the clipboard history newest first, each record with its fragments (links,
// e-mail addresses, phone numbers); a tap copies a record or a fragment, long ones expand, one is
// deleted from its menu or many in batch mode. While the tab is shown (active) it asks for the
// history's revision once a second and reloads only when it changed; while hidden it reads
// nothing. ClipboardTab.qml shows it and forwards taps.
class ClipboardScreenState : public BatchScreenState {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(ClipboardRecordModel *records READ records CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    // Using a text hands it to the owner's use action (the menu offers "Send to text field").
    Q_PROPERTY(bool canSend READ canSend CONSTANT)
public:
    struct Deps {
        LocalClipboard *clipboard = nullptr;
        Dialogs *dialogs = nullptr;
        Toasts *toasts = nullptr;
        AppLifecycle *lifecycle = nullptr;     // a return to the foreground refreshes
        std::shared_ptr<TimerFactory> timers;  // default: real timers
        // What using a text does (a tap on a record or a fragment, "Send to text field"); none:
        // using a text copies it. A failure shows "Could not use this item".
        std::function<QCoro::Task<>(QString text)> onUse;
    };

    static constexpr int kPollMs = 1000;
    static constexpr int kCopiedMs = 1000;
    static constexpr int kMessageMs = 2000;

    explicit ClipboardScreenState(Deps deps, QObject *parent = nullptr);
    ~ClipboardScreenState() override;

    bool active() const { return m_active; }
    void setActive(bool active);
    ClipboardRecordModel *records() const { return m_records; }
    QString error() const { return m_error; }
    bool deleting() const { return m_deleting.isSet(); }
    bool canSend() const { return bool(m_deps.onUse); }

    // ---- taps ----
    // A tap on a record's text or on a fragment: copies that text (in batch mode a tap on the
    // text ticks the record instead).
    Q_INVOKABLE void tapRecord(const QString &id);
    Q_INVOKABLE void useText(const QString &text);
    // The menu's "Copy": copies the text whatever the use action is.
    Q_INVOKABLE void copyText(const QString &text);
    Q_INVOKABLE void copyForPaste(const QString &id);
    Q_INVOKABLE void toggleExpanded(const QString &id);
    Q_INVOKABLE void toggleSelected(const QString &id);
    Q_INVOKABLE void startBatch();
    Q_INVOKABLE void deleteRecord(const QString &id);
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void retry();

    // ---- awaitable ----
    // Reloads the records when the history's revision changed (always with force); skipped while
    // one runs or while the tab is hidden.
    QCoro::Task<> refresh(bool force = false);
    QCoro::Task<> copy(QString text, QString message, int ms);
    QCoro::Task<> use(QString text);
    // Deletes the records; a failure says "Delete failed".
    QCoro::Task<> deleteIds(QStringList ids);
    QCoro::Task<> deleteSelectedAsync();

Q_SIGNALS:
    void activeChanged();
    void errorChanged();
    void deletingChanged();

private:
    // A flow whose failure is shown in `failureText`'s words only.
    QCoro::Task<> plainFlow(QString label, BusyFlag *busy, QString failureText,
                            std::function<QCoro::Task<>(FlowScope &)> body);
    // Deletes the records and reads the history again; throws on failure.
    QCoro::Task<> removeIds(FlowScope &scope, QStringList ids);
    void setError(const QString &error);
    void checkedChanged(const QSet<QString> &ticked) override;
    void launchRefresh(bool force);

    Deps m_deps;
    ClipboardRecordModel *m_records;
    std::unique_ptr<RepeatingTimer> m_timer;
    std::optional<QString> m_revision;
    QString m_error;
    QSet<QString> m_expanded;
    bool m_active = false;
    BusyFlag m_refreshing;
    BusyFlag m_deleting;
};
