#pragma once

#include "foundation/timing.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycle;
class Dialogs;
class FrameScheduler;
class PhraseStore;

// What the Phrases tab does on its own besides showing the library: its start-up chain (run when
// it is made and again whenever the application really comes back to the front, after reloading
// "phrases.json"), and the one prompt it shows by itself, the reply to the user's feedback, with
// the rating step after it.
//
// On the desktop the start-up chain's edit-request source never yields a request and the floating
// window is never allowed (its permission test answers false), so the chain only marks the prompts
// ready.
//
// X11 reports the application active and inactive on every focus change (a popup of another
// program, a window manager menu, a focus flicker while the window is raised). A return counts only
// when the application was away at least kMinAwayMs by the clock; shorter absences are ignored.
class PhrasesTabPrompts : public QObject {
    Q_OBJECT
public:
    struct Deps {
        PhraseStore *store = nullptr;  // reloaded on every real return
        Dialogs *dialogs = nullptr;
        AppLifecycle *lifecycle = nullptr;
        FrameScheduler *frames = nullptr;
        std::shared_ptr<Clock> clock = Clock::system();
        // The Phrases tab is the one shown.
        std::function<bool()> tabShown;
        // Nothing covers the tab: no pushed screen, dialog or sheet.
        std::function<bool()> routeCurrent;
        // A route is still being pushed or popped.
        std::function<bool()> transitioning;
        // A library request from the companion keyboard waits to be handled (never on the desktop).
        std::function<bool()> libraryRequestPending;
        // The sync engine: whether it holds a sign-in token, and the unread feedback replies (0
        // without an engine or account record).
        std::function<bool()> signedIn;
        std::function<qint64()> feedbackUnread;
        // Opens the feedback screen and completes when it closes; none: "View" opens nothing.
        std::function<QCoro::Task<>()> openFeedback;
        // The companion keyboard's edit request; none (the desktop): never a request.
        std::function<QCoro::Task<std::optional<QString>>()> consumeEditRequest;
        // Carries out one edit request (after the store was reloaded).
        std::function<void(const QString &request)> handleEditRequest;
        // The store's rating request; none: nothing (this build asks for no rating).
        std::function<QCoro::Task<>()> askRating;
        // The floating window of phone builds: whether it may be shown, and its start (by default
        // the launcher's, which on the desktop never allows it). After a start the application
        // goes to the background through `toBackground` (none: nothing).
        std::function<QCoro::Task<bool>()> overlayPermission;
        std::function<QCoro::Task<bool>(QObject *tab)> startOverlay;
        std::function<void()> toBackground;
    };

    static constexpr qint64 kMinAwayMs = 1000;

    // Sets up the listeners and starts the start-up chain.
    explicit PhrasesTabPrompts(Deps deps, QObject *parent = nullptr);
    ~PhrasesTabPrompts() override;

    bool promptsReady() const { return m_promptsReady; }
    bool initialActionsRunning() const { return m_initialActionsRunning; }
    bool ratingAsked() const { return m_ratingAsked; }
    qint64 seenFeedbackUnread() const { return m_seenFeedbackUnread; }
    // How many real returns to the front were acted on.
    int returns() const { return m_returns; }

    // The sync engine notified.
    void syncChanged();
    // Runs tryPrompts once after the next frame.
    void schedulePrompts();
    bool canPrompt() const;

    QCoro::Task<> initialActions();
    QCoro::Task<> tryPrompts();
    QCoro::Task<> showReplyDialog(bool coordinated);
    QCoro::Task<> maybeAskRating();

private:
    void onStateChanged();
    void onReturn();
    QCoro::Task<> checkOpenOverlayRequest();
    QCoro::Task<> checkEditRequest();
    bool shown() const { return !m_deps.tabShown || m_deps.tabShown(); }
    qint64 unread() const { return m_deps.feedbackUnread ? m_deps.feedbackUnread() : 0; }

    Deps m_deps;
    bool m_initialActionsRunning = false;
    bool m_promptsReady = false;
    bool m_replyPromptRunning = false;
    bool m_ratingAsked = false;
    bool m_ratingRunning = false;
    bool m_schedulePending = false;
    qint64 m_seenFeedbackUnread = 0;
    std::optional<qint64> m_leftAt;  // when the application stopped being active
    bool m_wasResumed = false;
    int m_returns = 0;
};
