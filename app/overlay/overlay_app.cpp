/*
 * Runs the floating window as a set of coroutines that share the object's members. Start-up reads
 * the status bar height, handle style, settings and stores, then sets m_ready, which shows wait
 * for and health replies require. Shows, handle taps and saves after a drag go through
 * setPendingShow, so a health reply can wait for the latest of them before it reapplies the window
 * state and answers. m_expanded separates the two halves: expand() stops the handle poll,
 * minimize() starts it again, and a poll already under way gives up once the panel opens. Flows
 * hold a QPointer to the object and test it after an await, because the object can be destroyed
 * while they are suspended.
 */
#include "overlay/overlay_app.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "foundation/detached.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "foundation/timing.h"
#include "l10n/lang.h"
#include "overlay/hoverpane/overlay_window.h"
#include "overlay/overlay_dialog_observer.h"
#include "overlay/overlay_file_actions.h"
#include "overlay/overlay_stores.h"
#include "overlay/overlay_timing.h"
#include "platform/local_clipboard.h"
#include "screens/clipboard/clipboard_screen.h"
#include "screens/library/library_item_model.h"
#include "screens/phrases/group_list_model.h"
#include "screens/phrases/phrase_list_model.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

// With a screen 640 high and an inset of 24 the range is 24 to 468 (640 − 92 − 80), so 600 becomes
// 468 and 10 becomes 24.
double overlayClampBubbleY(double y, double screenHeight, double statusBarInset)
{
    const double lowest = statusBarInset;
    const double highest = screenHeight - kOverlayHandleWindowHeight - 80;
    // std::clamp is undefined when its lower bound exceeds the upper one, so a screen too short
    // for the range has to leave before the call.
    if (highest <= lowest)
        return lowest;
    return std::clamp(y, lowest, highest);
}

double overlayPanelHeight(double screenHeight, double statusBarInset, double heightRatio)
{
    const double available = screenHeight - statusBarInset;
    if (available < 260)
        return available;
    // The outer min comes last so that the room below the status bar wins. On a 640 high screen
    // with an inset of 24, a ratio of 0.3 gives 192, raised to 260, and a ratio of 1 gives 640,
    // cut to 616.
    return std::min(std::max(screenHeight * heightRatio, 260.0), available);
}

// The base class is built before m_deps, so deps.toasts is read before deps is moved from. m_pane
// then has to read m_deps, which relies on m_deps being declared first.
OverlayHomeState::OverlayHomeState(Deps deps, QObject *parent)
    : ScreenState(deps.toasts, kNoticeMs, kNoticeMs, parent), m_deps(std::move(deps)), m_pane(m_deps.pane),
      m_busy([this] { Q_EMIT busyChanged(); }), m_phrases(new PhraseListModel(nullptr, this)),
      m_groups(new GroupListModel(this)), m_items(new LibraryItemListModel(this))
{
    // The defaults fill in just the members left empty, and must be in place before the timers are
    // made and init() is launched below, since both use them.
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    if (!m_deps.screenSize) {
        m_deps.screenSize = [] {
            QScreen *screen = QGuiApplication::primaryScreen();
            // Without a primary screen the size falls back to 360 × 640, the value m_screenSize
            // also starts with.
            return screen ? QSizeF(screen->size()) : QSizeF(360, 640);
        };
    }
    if (!m_deps.devicePixelRatio) {
        m_deps.devicePixelRatio = [] {
            QScreen *screen = QGuiApplication::primaryScreen();
            return screen ? screen->devicePixelRatio() : 1.0;
        };
    }
    if (!m_deps.loadLanguage)
        m_deps.loadLanguage = [] { return Lang::load(); };
    if (!m_deps.openPhraseStore)
        m_deps.openPhraseStore = [] { return openOverlayPhraseStore(); };
    if (!m_deps.openLibrary)
        m_deps.openLibrary = [](LibraryKind kind) { return openOverlayLibrary(kind); };

    ClipboardScreenState::Deps history;
    history.clipboard = m_deps.history;
    history.toasts = m_deps.toasts;
    history.timers = m_deps.timers;
    QPointer<OverlayHomeState> self(this);
    // The history list calls back later, so it holds a QPointer: once this object is gone, using
    // an entry does nothing.
    history.onUse = [self](QString text) -> QCoro::Task<> {
        if (self)
            co_await self->useClipboard(text);
    };
    m_clipboardHistory = new ClipboardScreenState(std::move(history), this);

    m_noticeTimer = m_deps.timers->oneShot();
    connect(m_noticeTimer.get(), &OneShotTimer::timeout, this, [this] {
        m_notice.reset();
        Q_EMIT noticeChanged();
    });
    m_bubbleTimer = m_deps.timers->repeating();
    // The poll is connected here but not started; minimize() starts it when the handle is shown.
    connect(m_bubbleTimer.get(), &RepeatingTimer::timeout, this,
            [this] { launch(syncBubble(), QStringLiteral("polling the handle")); });
    m_orderTimer = m_deps.timers->repeating();
    connect(m_orderTimer.get(), &RepeatingTimer::timeout, this,
            [this] { launch(reloadOrder(), QStringLiteral("reloading the tab order")); });
    // Texts built in C++ do not follow a language change by themselves, so the panel is rebuilt as
    // well as the signal sent.
    connect(&Lang::instance(), &Lang::currentChanged, this, [this] {
        Q_EMIT languageChanged();
        refreshPanel();
    });
    // Which content state is shown is worked out again whenever the number of rows in either list
    // changes.
    connect(m_phrases, &PhraseListModel::countChanged, this, &OverlayHomeState::refreshContent);
    connect(m_items, &LibraryItemListModel::countChanged, this, &OverlayHomeState::refreshContent);

    // Launched, not awaited: the constructor returns before the start-up is done. A show message
    // that arrives in between is held back by onShown() until m_ready is set or its wait runs out.
    launch(init(), QStringLiteral("starting the floating window"));
    m_orderTimer->start(kOrderMs);
    if (m_pane)
        connect(m_pane->overlayListener(), &HoverPane::messageReceived, this, &OverlayHomeState::onMessage);
}

OverlayHomeState::~OverlayHomeState() = default;

// The requested duration is dropped; a message stays for kNoticeMs like any other notice.
void OverlayHomeState::showMessage(const QString &text, int) { showNotice(text); }

// Runs a step after a delay without keeping the object alive. If the object is destroyed during
// the sleep, the step is not called; whether the step still makes sense by then is for the step
// itself to check.
void OverlayHomeState::later(int ms, std::function<QCoro::Task<>(OverlayHomeState *)> step, const QString &label)
{
    QPointer<OverlayHomeState> self(this);
    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine frame while captures would die with the temporary lambda at the first
    // suspension.
    launch(
        [](QPointer<OverlayHomeState> self, std::shared_ptr<TimerFactory> timers, int ms,
           std::function<QCoro::Task<>(OverlayHomeState *)> step) -> QCoro::Task<> {
            co_await sleepFor(timers, ms);
            if (self) {
                QCoro::Task<> stepping = step(self.data());
                co_await std::move(stepping);
            }
        }(self, m_deps.timers, ms, std::move(step)),
        label);
}

QString OverlayHomeState::handleLabel() const
{
    return ::tr(QStringLiteral("展开栖词悬浮窗"), QStringLiteral("Open Quipstow floating window"));
}

// Turns the interface language code into a locale name with an underscore. The two Chinese codes
// are mapped by hand, since a plain replacement would leave "zh" without a region and turn
// "zh-Hant" into "zh_Hant".
QString OverlayHomeState::localeName() const
{
    // The floating window's standard controls are localised in the main window's locales: every
    // interface language but Javanese and Hausa, which fall back to English.
    const QString code = Lang::instance().code();
    if (code == QLatin1String("jv") || code == QLatin1String("ha"))
        return QStringLiteral("en");
    if (code == QLatin1String("zh"))
        return QStringLiteral("zh_CN");
    if (code == QLatin1String("zh-Hant"))
        return QStringLiteral("zh_TW");
    QString name = code;
    return name.replace(QLatin1Char('-'), QLatin1Char('_'));
}

// ---- geometry ----

double OverlayHomeState::bubbleX() const
{
    // The window is 8 wider than the handle, so on the right it starts at the screen width less
    // both: with a width of 360 and a handle of 20, x is 332.
    return m_settings.bubbleOnLeft ? 0 : m_screenSize.width() - (handleWidth() + 8);
}

double OverlayHomeState::clampBubbleY(double y) const
{
    return overlayClampBubbleY(y, m_screenSize.height(), m_statusBarInset);
}

double OverlayHomeState::panelHeight() const
{
    return overlayPanelHeight(m_screenSize.height(), m_statusBarInset, m_settings.heightRatio);
}

QSize OverlayHomeState::expandedWindowSize() const
{
    return QSize(int(std::round(m_screenSize.width())), int(std::round(panelHeight())));
}

QSize OverlayHomeState::collapsedWindowSize() const
{
    return QSize(int(std::round(handleWidth() + 8)), int(std::round(kOverlayHandleWindowHeight)));
}

// ---- member changes ----

void OverlayHomeState::setExpanded(bool expanded)
{
    if (expanded != m_expanded) {
        m_expanded = expanded;
        Q_EMIT expandedChanged();
    }
    // Outside the change test on purpose: m_expanded starts as true, so the first
    // setExpanded(true) changes nothing, yet the clipboard history still has to be matched to the
    // current mode.
    m_clipboardHistory->setActive(m_expanded && m_mode == 3);
}

void OverlayHomeState::setThickness(BubbleThickness thickness)
{
    if (thickness == m_thickness)
        return;
    m_thickness = thickness;
    Q_EMIT thicknessChanged();
}

// Replaces the settings as a whole and always signals, but rebuilds the panel only for a new group
// id, since position and side do not affect its lists.
void OverlayHomeState::setSettings(const OverlaySettings &settings)
{
    const bool groupChanged = settings.groupId != m_settings.groupId;
    m_settings = settings;
    Q_EMIT settingsChanged();
    if (groupChanged)
        refreshPanel();
}

// The timer is restarted for each notice, so a second one shown 3 s after the first gets its full
// 4 s and is not cut off by the first one's timeout.
void OverlayHomeState::showNotice(const QString &text)
{
    m_noticeTimer->stop();
    m_notice = text;
    Q_EMIT noticeChanged();
    m_noticeTimer->start(kNoticeMs);
}

// Launches the work and publishes a completion for it in m_pendingShow. A newer call replaces that
// member, while the older work still finishes its own completion through the shared pointer it
// holds.
void OverlayHomeState::setPendingShow(QCoro::Task<> work)
{
    auto done = std::make_shared<SharedCompletion>();
    m_pendingShow = done;
    launch(
        [](QCoro::Task<> work, std::shared_ptr<SharedCompletion> done) -> QCoro::Task<> {
            // The exception is logged and passed to the completion, so a waiter is released after
            // a failure too and is not left to time out.
            try {
                co_await std::move(work);
            } catch (const std::exception &e) {
                qCInfo(lcOverlay, "[VelmoraOverlay] show failed: %s", e.what());
                done->finish(std::current_exception());
                co_return;
            }
            done->finish();
        }(std::move(work), done),
        QStringLiteral("showing the floating window"));
}

// Fire and forget: callers do not wait for the native side, and a failure is swallowed. The call
// object is passed by value, so the coroutine does not need this object.
void OverlayHomeState::trackTouchDetached()
{
    launch(
        [](Clipwren::Call call) -> QCoro::Task<> {
            try {
                co_await Clipwren::trackTouch(call);
            } catch (const std::exception &) {
                // The native side tracks touches again on the next pointer.
            }
        }(m_deps.clipwren),
        QStringLiteral("tracking a touch"));
}

void OverlayHomeState::pointerDown() { trackTouchDetached(); }

// Takes the same path as a native "tap" gesture, so a health check waits for this activation as
// well.
void OverlayHomeState::activate() { setPendingShow(activateHandle()); }

// ---- start ----

QCoro::Task<> OverlayHomeState::init()
{
    // Tested after the awaits below, because members must not be touched once the object has been
    // destroyed during a suspension.
    QPointer<OverlayHomeState> self(this);
    launch(installTouchTracker(), QStringLiteral("tracking touches"));
    const Clipwren::Call clipwren = m_deps.clipwren;
    // Stays 0 when the height cannot be read, which leaves the panel at the very top of the
    // screen.
    int statusBar = 0;
    try {
        statusBar = co_await Clipwren::statusBarHeight(clipwren);
    } catch (const std::exception &e) {
        qCInfo(lcOverlay, "[VelmoraOverlay] no status bar height: %s", e.what());
    }
    if (!self)
        co_return;
    // The lower bound keeps the division below from dividing by zero. A reported height of 72 at a
    // ratio of 3 gives an inset of 24 logical pixels.
    const double ratio = std::max(0.01, m_deps.devicePixelRatio());
    m_statusBarInset = statusBar / ratio;
    BubbleThickness thickness = BubbleThickness::thin;
    try {
        thickness = co_await BubbleStyle::load();
    } catch (const std::exception &e) {
        qCInfo(lcOverlay, "[VelmoraOverlay] the handle style was not read: %s", e.what());
    }
    if (!self)
        co_return;
    setThickness(thickness);
    m_screenSize = m_deps.screenSize();
    const OverlaySettings settings = co_await OverlaySettings::load();
    if (!self)
        co_return;
    setSettings(settings);
    try {
        co_await reloadStore();
    } catch (const std::exception &e) {
        // A "phrases.json" the window cannot read must not keep it from answering the native
        // side: it becomes ready with a notice, and "Back to the app" leads to the main window.
        qCWarning(lcOverlay, "[VelmoraOverlay] the stores could not be opened: %s", e.what());
        if (self)
            self->showNotice(::tr(QStringLiteral("读不出常用语，请回到 APP 查看"),
                                  QStringLiteral("Could not read your phrases. Go back to the app to check them.")));
    }
    if (!self)
        co_return;
    // Set after the stores have been tried, whether or not they opened. From here on shows reload
    // their data, health checks are answered and "reload:data" is accepted.
    m_ready = true;
    Q_EMIT readyChanged();
    refreshPanel();
}

QCoro::Task<> OverlayHomeState::installTouchTracker()
{
    QPointer<OverlayHomeState> self(this);
    const Clipwren::Call clipwren = m_deps.clipwren;
    const std::shared_ptr<TimerFactory> timers = m_deps.timers;
    // Retries until the native side reports that it tracks touches: 40 tries with 250 ms after
    // each, so it gives up after about 10 s. A thrown error counts as a failed try.
    for (int attempt = 0; attempt < kTouchTries && self; ++attempt) {
        bool tracking = false;
        try {
            tracking = co_await Clipwren::trackTouch(clipwren);
        } catch (const std::exception &) {
            tracking = false;
        }
        if (tracking || !self)
            co_return;
        co_await sleepFor(timers, kTouchRetryMs);
    }
}

// ---- messages of the native side ----

void OverlayHomeState::onMessage(const Json &message)
{
    // Plain strings are commands and end here, known or not; objects are looked at only for a
    // handle gesture. A "reload:data" that comes before m_ready is dropped.
    if (message.is_string()) {
        const QString text = QString::fromStdString(message.get<std::string>());
        if (text == QLatin1String("show:collapsed"))
            setPendingShow(onShown(true));
        else if (text == QLatin1String("show:expanded"))
            setPendingShow(onShown(false));
        else if (text.startsWith(QLatin1String("health:")))
            launch(replyHealth(text), QStringLiteral("answering a health check"));
        else if (text == QLatin1String("reload:data") && m_ready)
            launch(reloadAfterWipe(), QStringLiteral("reloading after a wipe"));
        return;
    }
    if (message.is_object()) {
        const auto type = message.find("type");
        if (type != message.end() && type->is_string() && type->get<std::string>() == "velmoraHandleGesture")
            onNativeHandleGesture(message);
    }
}

QCoro::Task<> OverlayHomeState::onShown(bool collapsed)
{
    QPointer<OverlayHomeState> self(this);
    const std::shared_ptr<TimerFactory> timers = m_deps.timers;
    // Waits for init() for at most 40 × 50 ms, about 2 s. After that the show goes on even if the
    // window is not ready, but without reloading settings, style and stores.
    for (int wait = 0; wait < kReadyWaits && self && !self->m_ready; ++wait)
        co_await sleepFor(timers, kReadyWaitMs);
    if (self && m_ready) {
        const OverlaySettings settings = co_await OverlaySettings::load();
        if (!self)
            co_return;
        setSettings(settings);
        const BubbleThickness thickness = co_await BubbleStyle::load();
        if (!self)
            co_return;
        setThickness(thickness);
        co_await reloadStore();
    }
    if (!self)
        co_return;
    if (collapsed) {
        co_await minimize();
        co_return;
    }
    // The poll moves the window to an edge and must not run while the panel is open.
    m_bubbleTimer->stop();
    HoverPane *pane = m_pane;
    co_await pane->setHandleMode(false);
    if (!self)
        co_return;
    // Mode 3, the one that activates the clipboard history, uses the same flag as the collapsed
    // handle; the other modes take focusPointer.
    co_await pane->updateFlag(m_mode == 3 ? OverlayFlag::defaultFlag : OverlayFlag::focusPointer);
    if (!self)
        co_return;
    trackTouchDetached();
    setExpanded(true);
    refreshPanel();
}

// Answers a health check by first applying size, flag and handle mode again for the current state,
// then sending the acknowledgement. If a step fails, the wait times out or the window is not
// ready, no answer is sent.
QCoro::Task<> OverlayHomeState::replyHealth(QString message)
{
    QPointer<OverlayHomeState> self(this);
    QPointer<HoverPane> pane = m_pane;
    // Skips the 7 characters of "health:", so "health:42" is answered with "healthy:42".
    const QString id = message.mid(7);
    try {
        // A show, save or activation that failed does not hold the answer back: only one still
        // running for more than 2 s does.
        QCoro::Task<bool> waiting = finishedWithin(m_pendingShow, m_deps.timers, kHealthWaitMs);
        const bool inTime = co_await std::move(waiting);
        if (!inTime)
            throw AppError(AppError::Kind::state, QStringLiteral("timed out after 2 s"));
        if (!self || !m_ready || !pane)
            co_return;
        if (m_expanded) {
            co_await pane->setHandleMode(false);
            if (!self || !pane)
                co_return;
        }
        const QSize size = m_expanded ? expandedWindowSize() : collapsedWindowSize();
        co_await pane->resizeOverlay(size.width(), size.height());
        if (!self || !pane)
            co_return;
        const bool plain = !m_expanded || m_mode == 3;
        co_await pane->updateFlag(plain ? OverlayFlag::defaultFlag : OverlayFlag::focusPointer);
        if (!self || !pane)
            co_return;
        if (!m_expanded) {
            co_await pushHandleStyle();
            if (!self || !pane)
                co_return;
            co_await pane->setHandleMode(true);
            if (!self || !pane)
                co_return;
        }
        // Releases the activation guard before answering, since activateHandle() ignores taps
        // while it is set.
        m_activating = false;
        const Json healthy(jsonreading::utf8(QStringLiteral("healthy:") + id));
        co_await pane->shareData(healthy);
        qCDebug(lcOverlay).noquote() << QStringLiteral("[VelmoraOverlay] health acknowledged: ") + id;
    } catch (const std::exception &e) {
        qCInfo(lcOverlay).noquote() << QStringLiteral("[VelmoraOverlay] health failed: ") + QString::fromUtf8(e.what());
    }
}

void OverlayHomeState::onNativeHandleGesture(const Json &gesture)
{
    if (m_expanded)
        return;
    const auto phaseAt = gesture.find("phase");
    const std::string phase = phaseAt != gesture.end() && phaseAt->is_string() ? phaseAt->get<std::string>() : "";
    // True from "down" until the next phase of whatever kind. syncBubble() leaves the handle alone
    // in the meantime, so the poll does not pull it away from the finger.
    m_handleDown = phase == "down";
    if (phase == "tap") {
        setPendingShow(activateHandle());
        return;
    }
    const auto dragged = gesture.find("dragged");
    if (phase != "end" || dragged == gesture.end() || !dragged->is_boolean() || !dragged->get<bool>())
        return;
    const auto x = gesture.find("x");
    const auto y = gesture.find("y");
    if (x == gesture.end() || y == gesture.end() || !x->is_number() || !y->is_number())
        return;
    const double left = x->get<double>();
    OverlaySettings settings = m_settings;
    // The side is chosen by the middle of the window, not its left edge. On a screen 360 wide with
    // a 28 wide window, a left of 150 has its middle at 164 and goes left, while 170 has 184 and
    // goes right.
    settings.bubbleOnLeft = left + (handleWidth() + 8) / 2 < m_screenSize.width() / 2;
    settings.bubbleY = clampBubbleY(y->get<double>());
    m_settings = settings;
    Q_EMIT settingsChanged();
    // The drop point is recorded as the last seen position, so if the handle is still there at the
    // next poll, it counts as at rest and is moved to its edge.
    m_lastX = left;
    m_lastY = settings.bubbleY;
    // The save is tracked as pending work, so a health check waits for it too.
    setPendingShow(settings.save());
}

// ---- expanding and collapsing ----

QCoro::Task<> OverlayHomeState::activateHandle()
{
    // The first flag stops a second tap while an expansion is running, the other one a tap on a
    // panel that is already open.
    if (m_activating || m_expanded)
        co_return;
    m_activating = true;
    qCDebug(lcOverlay, "[VelmoraOverlay] handle activate");
    QPointer<OverlayHomeState> self(this);
    try {
        co_await expand();
    } catch (const std::exception &e) {
        qCDebug(lcOverlay).noquote() << QStringLiteral("[VelmoraOverlay] expand failed: ") + exceptionTypeName(e);
        if (self) {
            // The panel is marked as open even though the native steps failed, so that the notice
            // and the way back to the app can be reached.
            self->setExpanded(true);
            self->refreshPanel();
            self->showNotice(
                ::tr(QStringLiteral("悬浮窗未能展开，请点齿轮回到 APP 检查权限"),
                     QStringLiteral("Could not expand. Tap Settings to check floating-window permissions.")));
        }
    }
    if (self)
        self->m_activating = false;
}

QCoro::Task<> OverlayHomeState::expand()
{
    QPointer<OverlayHomeState> self(this);
    QPointer<HoverPane> pane = m_pane;
    m_bubbleTimer->stop();
    // Set before the first await, so that a poll which is suspended right now sees the change and
    // stops before it moves the window again.
    setExpanded(true);
    refreshPanel();
    co_await pane->setHandleMode(false);
    if (!self || !pane)
        co_return;
    const QSize size = expandedWindowSize();
    co_await pane->resizeOverlay(size.width(), size.height());
    if (!self || !pane)
        co_return;
    co_await pinTop();
    if (!self || !pane)
        co_return;
    co_await pane->updateFlag(m_mode == 3 ? OverlayFlag::defaultFlag : OverlayFlag::focusPointer);
    if (!self)
        co_return;
    trackTouchDetached();
    // Last, so the window already has its size, place and flag while the stores are being read.
    co_await reloadStore();
}

QCoro::Task<> OverlayHomeState::pinTop()
{
    QPointer<HoverPane> pane = m_pane;
    const OverlayPosition top{0, m_statusBarInset};
    co_await pane->moveOverlay(top);
    // The first move is awaited; the repeats are scheduled and do not hold up expand(). Each one
    // tests m_expanded when it fires, so a panel collapsed after 300 ms is not pulled to the top
    // at 400.
    for (int ms : {150, 400, 800, 1500}) {
        later(
            ms,
            [top](OverlayHomeState *home) -> QCoro::Task<> {
                if (home->m_expanded && home->m_pane)
                    co_await home->m_pane->moveOverlay(top);
            },
            QStringLiteral("pinning the panel"));
    }
}

void OverlayHomeState::cancelTransientDialogs()
{
    const int closed = m_deps.observer ? m_deps.observer->cancelPending() : 0;
    if (closed > 0)
        qCDebug(lcOverlay, "[VelmoraOverlay] cancelled %d popup(s): user-collapse", closed);
}

// The settings are saved before any state changes, so a failed save leaves the panel open. The
// handle's style, flag, size and place are then set, and handle mode is turned on last.
QCoro::Task<> OverlayHomeState::minimize()
{
    QPointer<OverlayHomeState> self(this);
    QPointer<HoverPane> pane = m_pane;
    cancelTransientDialogs();
    // A local copy, so that changes made to m_settings during the await do not reach the object
    // being saved.
    const OverlaySettings settings = m_settings;
    co_await settings.save();
    if (!self || !pane)
        co_return;
    // Gestures are ignored while the panel is open, so a release may have been missed. A flag left
    // set would keep the poll from ever running.
    m_handleDown = false;
    setExpanded(false);
    co_await pushHandleStyle();
    if (!self || !pane)
        co_return;
    co_await pane->updateFlag(OverlayFlag::defaultFlag);
    if (!self || !pane)
        co_return;
    QSize size = collapsedWindowSize();
    co_await pane->resizeOverlay(size.width(), size.height());
    if (!self || !pane)
        co_return;
    const OverlayPosition at{bubbleX(), clampBubbleY(m_settings.bubbleY)};
    co_await pane->moveOverlay(at);
    if (!self || !pane)
        co_return;
    co_await pane->setHandleMode(true);
    if (!self)
        co_return;
    later(
        kResizeAgainMs,
        [](OverlayHomeState *home) -> QCoro::Task<> {
            QPointer<OverlayHomeState> self(home);
            // The panel may have been opened again during the delay, and then it must not be
            // shrunk to the handle's size.
            if (home->m_expanded || !home->m_pane)
                co_return;
            const QSize again = home->collapsedWindowSize();
            co_await home->m_pane->resizeOverlay(again.width(), again.height());
            if (self && !self->m_expanded)
                co_await self->pushHandleStyle();
        },
        QStringLiteral("sizing the handle"));
    // With no last position the first poll always counts as moved, so the handle is snapped at the
    // second poll at the earliest, about 800 ms after collapsing.
    m_lastX.reset();
    m_lastY.reset();
    m_bubbleTimer->stop();
    m_bubbleTimer->start(kBubblePollMs);
}

// Reads the side and the width from the members, so callers must update those before they call it.
QCoro::Task<> OverlayHomeState::pushHandleStyle()
{
    const QString label = handleLabel();
    co_await m_pane->setHandleStyle(label, m_settings.bubbleOnLeft, handleWidth());
}

// One poll of the collapsed handle: applies a handle style stored since the last poll, then reads
// the position and snaps the handle to an edge once it has stopped moving.
QCoro::Task<> OverlayHomeState::syncBubble()
{
    if (m_expanded || m_handleDown || m_polling)
        co_return;
    // The timer fires every 400 ms whether or not the last poll is done; this flag keeps two polls
    // from overlapping and must be cleared on every way out while the object lives.
    m_polling = true;
    QPointer<OverlayHomeState> self(this);
    QPointer<HoverPane> pane = m_pane;
    auto stillCollapsed = [&self, &pane]() { return self && pane && !self->m_expanded && !self->m_handleDown; };
    try {
        const BubbleThickness thickness = co_await BubbleStyle::load();
        if (!stillCollapsed()) {
            if (self)
                self->m_polling = false;
            co_return;
        }
        // A new width changes the window's size and, at the right edge, its x, so the style, size
        // and position are all sent again.
        if (thickness != m_thickness) {
            setThickness(thickness);
            co_await pushHandleStyle();
            // Thrown to leave through the catch below, so that m_polling is cleared in one place.
            if (!stillCollapsed())
                throw AppError(AppError::Kind::state, QStringLiteral("no longer collapsed"));
            const QSize size = collapsedWindowSize();
            co_await pane->resizeOverlay(size.width(), size.height());
            if (!stillCollapsed())
                throw AppError(AppError::Kind::state, QStringLiteral("no longer collapsed"));
            const OverlayPosition at{bubbleX(), clampBubbleY(m_settings.bubbleY)};
            co_await pane->moveOverlay(at);
        }
        if (!stillCollapsed())
            throw AppError(AppError::Kind::state, QStringLiteral("no longer collapsed"));
        const OverlayPosition at = co_await pane->getOverlayPosition();
        if (!stillCollapsed())
            throw AppError(AppError::Kind::state, QStringLiteral("no longer collapsed"));
        // Still moving unless two polls in a row report the same position. An empty last position
        // differs from any value and so counts as moved too.
        const bool moved = m_lastX != at.x || m_lastY != at.y;
        m_lastX = at.x;
        m_lastY = at.y;
        if (!moved) {
            // At rest: snap to the nearer edge.
            const double touchWidth = handleWidth() + 8;
            // With a width of 360 and a touch width of 28, an x of 100 has its middle at 114,
            // under 180, so the target is 0; an x of 200 gives 214 and a target of 332.
            const bool onLeft = at.x + touchWidth / 2 < m_screenSize.width() / 2;
            const double targetX = onLeft ? 0 : m_screenSize.width() - touchWidth;
            const double targetY = clampBubbleY(at.y);
            // A difference of up to 1 is accepted, so a position reported with a small rounding
            // does not cause a move at each poll.
            if (std::abs(at.x - targetX) > 1 || std::abs(at.y - targetY) > 1) {
                const OverlayPosition target{targetX, targetY};
                co_await pane->moveOverlay(target);
                if (!self)
                    co_return;
                // The target becomes the last position, so the next poll compares with where the
                // handle was sent and not with where it was before.
                m_lastX = targetX;
                m_lastY = targetY;
            }
            // Saves only when the side or the height really changed; otherwise a handle at rest
            // would write the settings every 400 ms.
            if (onLeft != m_settings.bubbleOnLeft || std::abs(targetY - m_settings.bubbleY) > 1) {
                OverlaySettings settings = m_settings;
                settings.bubbleOnLeft = onLeft;
                settings.bubbleY = targetY;
                // Comes before pushHandleStyle(), which takes the side from m_settings.
                setSettings(settings);
                co_await pushHandleStyle();
                if (!self)
                    co_return;
                co_await settings.save();
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcOverlay, "[VelmoraOverlay] handle poll ended: %s", e.what());
    }
    if (self)
        self->m_polling = false;
}

// ---- stores and order ----

QCoro::Task<> OverlayHomeState::reloadStore()
{
    QPointer<OverlayHomeState> self(this);
    // Numbers this reload. If reload 6 starts while reload 5 is still opening files, 5 finds the
    // number changed at the end and drops its own stores.
    const int generation = ++m_reloadGeneration;
    co_await reloadOrder();
    if (!self)
        co_return;
    // Local copies, because the object is not tested again between the openings and m_deps may be
    // gone by then. If an opening throws, applyStores() is not reached and the present stores
    // stay.
    const auto openPhrases = m_deps.openPhraseStore;
    const auto openLibrary = m_deps.openLibrary;
    QCoro::Task<std::unique_ptr<PhraseStore>> openingPhrases = openPhrases();
    std::unique_ptr<PhraseStore> store = co_await std::move(openingPhrases);
    QCoro::Task<std::unique_ptr<LibraryStore>> openingImages = openLibrary(LibraryKind::image);
    std::unique_ptr<LibraryStore> images = co_await std::move(openingImages);
    QCoro::Task<std::unique_ptr<LibraryStore>> openingDocs = openLibrary(LibraryKind::doc);
    std::unique_ptr<LibraryStore> docs = co_await std::move(openingDocs);
    // A later reload started meanwhile: its stores are the ones shown.
    if (!self || generation != self->m_reloadGeneration)
        co_return;
    applyStores(std::move(store), std::move(images), std::move(docs));
}

namespace {
// Keeps the selected group if it still exists and otherwise takes the first: with groups a and b,
// a selected b stays and a deleted c becomes a. The result is empty when there are no groups.
std::optional<QString> keptOrFirst(const std::optional<QString> &id, const QList<LibraryGroup> &groups)
{
    for (const LibraryGroup &g : groups)
        if (id && g.id() == *id)
            return id;
    return groups.isEmpty() ? std::nullopt : std::optional<QString>(groups.first().id());
}
}  // namespace

void OverlayHomeState::applyStores(std::unique_ptr<PhraseStore> store, std::unique_ptr<LibraryStore> images,
                                   std::unique_ptr<LibraryStore> docs)
{
    m_docGroupId = keptOrFirst(m_docGroupId, docs ? docs->groups() : QList<LibraryGroup>());
    m_imageGroupId = keptOrFirst(m_imageGroupId, images ? images->groups() : QList<LibraryGroup>());
    // The models let go of the old stores before they go.
    m_phrases->setStore(store.get());
    m_items->setStore(nullptr);
    // After the swaps the parameters own the old stores, which therefore live until
    // showPersistedPhrases() has run.
    std::swap(m_store, store);
    std::swap(m_imageLibrary, images);
    std::swap(m_docLibrary, docs);
    // The connection belongs to one store and ends with it, so each new store has to be connected
    // again.
    if (m_store)
        connect(m_store.get(), &PhraseRepository::changed, this, &OverlayHomeState::refreshPanel);
    showPersistedPhrases();
}

QCoro::Task<> OverlayHomeState::reloadOrder()
{
    // The timer calls this every second and reloadStore() calls it too; a call that finds another
    // one running returns at once without waiting for it.
    if (m_orderBusy)
        co_return;
    m_orderBusy = true;
    QPointer<OverlayHomeState> self(this);
    ClipboardCommands *clipboard = m_deps.clipboard;
    try {
        QCoro::Task<> loading = m_deps.loadLanguage();
        co_await std::move(loading);
        // Without a clipboard only the language is loaded and the tab order keeps its present
        // value.
        if (self && clipboard) {
            const QList<int> order = co_await clipboard->order();
            // Signalled only for a different order, so that the view is not told of a change every
            // second.
            if (self && order != self->m_tabOrder) {
                self->m_tabOrder = order;
                Q_EMIT self->tabOrderChanged();
            }
        }
    } catch (const std::exception &e) {
        // A failure is only logged: the order in use stays and the next tick tries again.
        qCDebug(lcOverlay, "[VelmoraOverlay] order reload failed: %s", e.what());
    }
    if (self)
        self->m_orderBusy = false;
}

QCoro::Task<> OverlayHomeState::reloadAfterWipe()
{
    cancelTransientDialogs();
    // Launched and not awaited, so this task ends before the stores have been opened;
    // reloadStore() puts them in place when it is done.
    launch(reloadStore(), QStringLiteral("reloading the stores"));
    co_return;
}
