/*
 * Runs two kinds of work as coroutines started detached: a start-up chain and a round of prompts.
 * Construction or a real return to the front starts initialActions, which marks the prompts ready
 * and calls schedulePrompts; that leads to tryPrompts, which offers the reply dialog and then the
 * rating. syncChanged enters the same round when the sync engine reports. canPrompt gates the
 * round, while the running flags and m_seenFeedbackUnread keep prompts from overlapping or
 * repeating. This object can be deleted during an await, so the coroutines hold a QPointer to it
 * and test that before touching members again.
 */
#include "screens/phrases/phrases_tab_prompts.h"

#include "data/phrase_store.h"
#include "foundation/detached.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "overlay/overlay_launcher.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"

namespace {
// Clears a flag on every way out of a step.
struct ClearOnExit {
    QPointer<QObject> owner;
    bool *flag;
    ~ClearOnExit()
    {
        // The flag is a member of the owner, which may have been deleted while the coroutine was
        // suspended; writing it then would hit freed memory.
        if (owner)
            *flag = false;
    }
};
}  // namespace

PhrasesTabPrompts::PhrasesTabPrompts(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    // These three defaults let the later code call the clock and both overlay functions without
    // testing them; the other callbacks stay optional and are tested where they are used.
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
    if (!m_deps.overlayPermission)
        m_deps.overlayPermission = hasOverlayPermission;
    if (!m_deps.startOverlay)
        m_deps.startOverlay = startOverlay;
    if (m_deps.lifecycle) {
        // An unknown state counts as active, so a first report of "resumed" after it is no change
        // and does not pass for a return.
        m_wasResumed = m_deps.lifecycle->state() == AppLifecycle::State::resumed
            || m_deps.lifecycle->state() == AppLifecycle::State::unknown;
        connect(m_deps.lifecycle, &AppLifecycle::stateChanged, this, &PhrasesTabPrompts::onStateChanged);
    }
    launchDetached(initialActions(), QStringLiteral("Phrases tab start-up"));
}

PhrasesTabPrompts::~PhrasesTabPrompts() = default;

void PhrasesTabPrompts::onStateChanged()
{
    const bool resumed = m_deps.lifecycle->state() == AppLifecycle::State::resumed;
    // Moves between two inactive states stop here, so m_leftAt keeps the moment the application
    // first left.
    if (resumed == m_wasResumed)
        return;
    m_wasResumed = resumed;
    if (!resumed) {
        m_leftAt = m_deps.clock->nowMs();
        return;
    }
    // Taking the time out also clears it, so it serves one return only. Left at 5000 and back at
    // 5900 gives 900, which is ignored; back at 6000 gives 1000, which counts. With no time
    // stored, as after a start in the background, the return counts too.
    const std::optional<qint64> leftAt = std::exchange(m_leftAt, std::nullopt);
    if (leftAt && m_deps.clock->nowMs() - *leftAt < kMinAwayMs)
        return;  // a focus flicker, not a return
    onReturn();
}

void PhrasesTabPrompts::onReturn()
{
    ++m_returns;
    if (m_deps.store) {
        // Another process (the companion keyboard, a second copy) may have written the file.
        QPointer<PhraseStore> store(m_deps.store);
        // The pointer goes in as a parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension.
        launchDetached(
            [](QPointer<PhraseStore> s) -> QCoro::Task<> {
                if (!s)
                    co_return;
                try {
                    co_await s->reload();
                } catch (const std::exception &e) {
                    qCInfo(lcScreens, "Phrases tab: reload on return failed: %s", e.what());
                }
            }(store),
            QStringLiteral("reloading phrases"));
    }
    // Holds prompts back until the chain has finished. If a chain is already running, the new one
    // returns at once and the running one sets this again.
    m_promptsReady = false;
    launchDetached(initialActions(), QStringLiteral("Phrases tab start-up"));
}

QCoro::Task<> PhrasesTabPrompts::initialActions()
{
    if (m_initialActionsRunning)
        co_return;
    m_initialActionsRunning = true;
    QPointer<PhrasesTabPrompts> self(this);
    try {
        // The setup guide is only offered with the floating window's permission, which the
        // desktop never has: of its three checks the chain runs two.
        co_await checkOpenOverlayRequest();
        if (self && shown())
            co_await checkEditRequest();
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "Phrases tab: start-up step failed: %s", e.what());
    }
    if (!self)
        co_return;
    // Reached after a failed step as well, so an error in the chain does not block the prompts.
    m_initialActionsRunning = false;
    m_promptsReady = true;
    if (shown())
        schedulePrompts();
}

QCoro::Task<> PhrasesTabPrompts::checkOpenOverlayRequest()
{
    QPointer<PhrasesTabPrompts> self(this);
    // The copy lives in this coroutine's frame, so the function outlasts the awaits even if this
    // object and m_deps go.
    const auto start = m_deps.startOverlay;
    QCoro::Task<bool> asking = m_deps.overlayPermission();
    if (!co_await std::move(asking) || !self)
        co_return;
    QCoro::Task<bool> starting = start(this);
    const bool started = co_await std::move(starting);
    if (!self || !shown())
        co_return;
    if (started && m_deps.toBackground)
        m_deps.toBackground();
    else if (!started)
        qCInfo(lcScreens, "Phrases tab: the floating window did not start");
}

QCoro::Task<> PhrasesTabPrompts::checkEditRequest()
{
    if (!m_deps.consumeEditRequest)
        co_return;
    QPointer<PhrasesTabPrompts> self(this);
    QCoro::Task<std::optional<QString>> consuming = m_deps.consumeEditRequest();
    const std::optional<QString> request = co_await std::move(consuming);
    if (!self || !request || !shown())
        co_return;
    QPointer<PhraseStore> store(m_deps.store);
    // The reload comes first so that the request is handled against fresh phrases. If it throws,
    // the request is not carried out and initialActions logs the error.
    if (store) {
        QCoro::Task<> reloading = store->reload();
        co_await std::move(reloading);
    }
    if (self && m_deps.handleEditRequest)
        m_deps.handleEditRequest(*request);
}

void PhrasesTabPrompts::schedulePrompts()
{
    if (!m_deps.frames) {
        launchDetached(tryPrompts(), QStringLiteral("Phrases tab prompts"));
        return;
    }
    // Several calls before the next frame collapse into one run.
    if (m_schedulePending)
        return;
    m_schedulePending = true;
    QPointer<PhrasesTabPrompts> self(this);
    m_deps.frames->afterNextFrame(this, [self]() {
        if (!self)
            return;
        // Cleared before tryPrompts starts, so that a call made during the run can schedule
        // another.
        self->m_schedulePending = false;
        launchDetached(self->tryPrompts(), QStringLiteral("Phrases tab prompts"));
    });
    m_deps.frames->requestFrame();
}

bool PhrasesTabPrompts::canPrompt() const
{
    if (!shown() || !m_promptsReady || m_initialActionsRunning)
        return false;
    if (m_deps.transitioning && m_deps.transitioning())
        return false;
    if (m_deps.libraryRequestPending && m_deps.libraryRequestPending())
        return false;
    // Unknown passes here just as it does in the constructor.
    if (m_deps.lifecycle) {
        const AppLifecycle::State state = m_deps.lifecycle->state();
        if (state != AppLifecycle::State::unknown && state != AppLifecycle::State::resumed)
            return false;
    }
    return !m_deps.routeCurrent || m_deps.routeCurrent();
}

void PhrasesTabPrompts::syncChanged()
{
    schedulePrompts();
    const qint64 count = unread();
    // Forgetting the old count lets new replies be offered after the user has read the others:
    // with 2 seen, then 0, a later 1 is offered, where 1 against a kept 2 would not be.
    if (count == 0) {
        m_seenFeedbackUnread = 0;
        return;
    }
    // This offer and the scheduled tryPrompts may both aim at the same reply. Whichever shows the
    // dialog first raises m_seenFeedbackUnread, and the other then finds nothing new.
    if (m_seenFeedbackUnread < count && shown() && (!m_deps.routeCurrent || m_deps.routeCurrent())) {
        QPointer<PhrasesTabPrompts> self(this);
        const auto offer = [self]() {
            if (self)
                launchDetached(self->showReplyDialog(false), QStringLiteral("feedback reply"));
        };
        if (m_deps.frames)
            m_deps.frames->afterNextFrame(this, offer);
        else
            offer();
    }
}

QCoro::Task<> PhrasesTabPrompts::tryPrompts()
{
    if (!canPrompt() || m_replyPromptRunning || m_ratingRunning)
        co_return;
    QPointer<PhrasesTabPrompts> self(this);
    if (m_deps.signedIn && m_deps.signedIn()) {
        m_replyPromptRunning = true;
        // Its scope is this block, so the flag falls before the rating step begins, and also on
        // the early returns.
        ClearOnExit running{this, &m_replyPromptRunning};
        if (!canPrompt() || !m_deps.signedIn())
            co_return;
        try {
            if (m_seenFeedbackUnread < unread())
                co_await showReplyDialog(true);
        } catch (const std::exception &e) {
            qCInfo(lcScreens, "Phrases tab: feedback reply failed: %s", e.what());
        }
        if (!self)
            co_return;
    }
    co_await maybeAskRating();
}

QCoro::Task<> PhrasesTabPrompts::showReplyDialog(bool coordinated)
{
    // `coordinated` means the caller already holds m_replyPromptRunning, as tryPrompts does; any
    // other caller must give way while that flag is set.
    if (!canPrompt() || (m_replyPromptRunning && !coordinated) || !m_deps.feedbackUnread || !m_deps.dialogs)
        co_return;
    const qint64 count = unread();
    if (m_seenFeedbackUnread >= count)
        co_return;
    m_seenFeedbackUnread = count;  // offered once for each rise of the count
    QPointer<PhrasesTabPrompts> self(this);
    ConfirmSpec spec;
    spec.title = ::tr(QStringLiteral("收到回复"), QStringLiteral("New reply"));
    spec.text = ::tr(QStringLiteral("我们回复了你的意见反馈，点“查看”看看。"),
                     QStringLiteral("We replied to your feedback. Tap View to read it."));
    spec.cancelLabel = ::tr(QStringLiteral("稍后"), QStringLiteral("Later"));
    spec.okLabel = ::tr(QStringLiteral("查看"), QStringLiteral("View"));
    spec.key = QStringLiteral("feedback-reply");
    QCoro::Task<bool> asking = m_deps.dialogs->confirm(spec);
    const bool view = co_await std::move(asking);
    if (!self || !view || !shown() || !m_deps.openFeedback)
        co_return;
    QCoro::Task<> opening = m_deps.openFeedback();
    co_await std::move(opening);
}

QCoro::Task<> PhrasesTabPrompts::maybeAskRating()
{
    if (!shown() || !canPrompt() || m_ratingAsked)
        co_return;
    // Set before the await and never reset here, so one object asks once at most, even when the
    // request fails or no askRating is given.
    m_ratingAsked = true;
    m_ratingRunning = true;
    QPointer<PhrasesTabPrompts> self(this);
    try {
        if (m_deps.askRating) {
            QCoro::Task<> asking = m_deps.askRating();
            co_await std::move(asking);
        }
    } catch (const std::exception &e) {
        qCInfo(lcScreens, "Phrases tab: rating request failed: %s", e.what());
    }
    if (!self)
        co_return;
    m_ratingRunning = false;
    // tryPrompts turns away calls while the rating runs, so another round picks up replies that
    // came in meanwhile. It cannot ask for a rating again, because m_ratingAsked stays set.
    if (shown())
        schedulePrompts();
}
