/*
 * Builds the numbered setup steps for iPhone or Android and runs their buttons. The rows are
 * derived from the platform flag and the last SetupStatus: the constructor fills them from the
 * initial status, and refresh() reads a new one and replaces them. A tap passes through
 * runAction() to runStep(), which finds the row by its number and opens a system page through the
 * bridge, or the app settings with a message to fall back on. finish() tries to record the guide
 * as seen before it pops the page; back() uses it on the first run.
 */
#include "companion/setup_guide_screen.h"

#include "foundation/app_lifecycle.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "widgets/navigator.h"
#include "widgets/toasts.h"

namespace {
constexpr int kMessageMs = 4000;

// Fills just the number and the texts. Status, note, button and fallback keep the defaults of
// SetupStep until the caller sets them, so a step used as returned here has no button of its own.
SetupStep step(int number, QString title, QString body, QString hint)
{
    SetupStep s;
    s.number = number;
    s.title = std::move(title);
    s.body = std::move(body);
    s.hint = std::move(hint);
    return s;
}

// Four steps, of which the first two carry a status and a button. The status is passed in, so the
// same function serves both the first display and each later refresh.
QList<SetupStep> iphoneSteps(const SetupStatus &status)
{
    const QString openSettings = ::tr(QStringLiteral("打开系统设置"), QStringLiteral("Open Settings"));
    SetupStep add = step(
        1, ::tr(QStringLiteral("添加“栖词”键盘"), QStringLiteral("Add the \"Quipstow\" keyboard")),
        ::tr(QStringLiteral("打开本 APP 的系统设置页，进入“键盘”，打开“栖词”。"),
             QStringLiteral("Open this app's page in system Settings, go to \"Keyboards\", and turn on \"Quipstow\".")),
        ::tr(QStringLiteral("也可以手动前往：设置 → 通用 → 键盘 → 键盘 → 添加新键盘 → 栖词。"),
             QStringLiteral(
                 "Or go manually: Settings → General → Keyboard → Keyboards → Add New Keyboard → Quipstow.")));
    // The note below warns that this value can lag: a keyboard that was just added may still show
    // as not done until it has been opened once.
    add.done = status.keyboardAdded;
    add.showsStatus = true;
    add.note = ::tr(QStringLiteral("打开键盘一次后会更新"), QStringLiteral("Updates after you open the keyboard once"));
    add.actionLabel = openSettings;
    add.action = SetupStep::Action::iosSettings;

    SetupStep access =
        step(2, ::tr(QStringLiteral("允许“完全访问”"), QStringLiteral("Allow \"Full Access\"")),
             ::tr(QStringLiteral("在“栖词”键盘设置里打开“允许完全访问”。用于把图片和文字一起复制；不开也能用，只是常用"
                                 "语里的图片没法复制。"),
                  QStringLiteral("In the Quipstow keyboard settings, turn on \"Allow Full Access\". It lets images be "
                                 "copied together with "
                                 "text; without it the keyboard still works, but images in phrases cannot be copied.")),
             ::tr(QStringLiteral("系统会弹出提示，点“允许”即可。常用语只有你自己的设备和账号能看到，不会分享给别人。"),
                  QStringLiteral("The system will show a prompt; tap \"Allow\". Your phrases are visible only to you, "
                                 "on your devices and "
                                 "your account.")));
    access.done = status.fullAccess;
    access.showsStatus = true;
    access.note =
        ::tr(QStringLiteral("打开键盘一次后会更新"), QStringLiteral("Updates after you open the keyboard once"));
    access.actionLabel = openSettings;
    // Both buttons lead to the same settings page, because the keyboard switch and its full access
    // are reached from there.
    access.action = SetupStep::Action::iosSettings;

    // Steps 3 and 4 get no status and no button, since they happen in a text box and in a system
    // prompt and the user is guided by text alone.
    return {
        add,
        access,
        step(3, ::tr(QStringLiteral("在输入框里切换到“栖词”"), QStringLiteral("Switch to \"Quipstow\" in a text box")),
             ::tr(QStringLiteral("点开任意输入框，长按键盘左下角的地球图标，选择“栖词”。"),
                  QStringLiteral(
                      "Tap any text box, long-press the globe icon at the bottom left of the keyboard, and choose "
                      "\"Quipstow\".")),
             ::tr(QStringLiteral("切回原来的输入法：栖词键盘左下角的“切换键盘”，或再长按地球图标。"),
                  QStringLiteral("To switch back: tap \"Switch keyboard\" at the bottom left of the Quipstow keyboard, "
                                 "or long-press "
                                 "the globe icon again."))),
        step(
            4, ::tr(QStringLiteral("相册权限"), QStringLiteral("Photo access")),
            ::tr(
                QStringLiteral("给常用语添加图片时，系统会询问是否允许访问照片，请选择“允许”。"),
                QStringLiteral("When you add images to a phrase, the system asks for photo access. Choose \"Allow\".")),
            ::tr(QStringLiteral("如果当时点了“不允许”：设置 → 栖词 → 照片，改为“所有照片”或“选中的照片”。"),
                 QStringLiteral(
                     "If you tapped \"Don't allow\": Settings → Quipstow → Photos, set to \"All Photos\" or \"Selected "
                     "Photos\"."))),
    };
}

// Takes the step by value, so a freshly built one can be wrapped in place and returned. Leave done
// at false for a step whose state is not known, as the photo and auto-start steps do. The function
// does not touch showsStatus or note.
SetupStep withAction(SetupStep s, QString label, SetupStep::Action action, bool done = false)
{
    s.actionLabel = std::move(label);
    s.action = action;
    s.done = done;
    return s;
}

// Returns six steps, or seven when the phone's maker has a known auto-start path. The numbers are
// also what runStep() searches for, so they must stay unique within the list.
QList<SetupStep> androidSteps(const SetupStatus &status)
{
    using A = SetupStep::Action;
    const QString open = ::tr(QStringLiteral("去开启"), QStringLiteral("Open"));
    const QString appSettings = ::tr(QStringLiteral("打开应用设置"), QStringLiteral("Open app settings"));
    // Built ahead of the list because its fallback is taken from its own hint, which needs a named
    // object.
    SetupStep photos = withAction(
        step(4, ::tr(QStringLiteral("相册权限"), QStringLiteral("Photo access")),
             ::tr(QStringLiteral("添加图片时使用系统自带的相册选择器，一般不需要开启照片权限。"),
                  QStringLiteral(
                      "Images are added through the system photo picker, so photo permission is usually not needed.")),
             ::tr(QStringLiteral(
                      "如果选图或保存图片出问题，可点下方按钮打开应用设置，检查本 App 的其他权限或系统限制。"),
                  QStringLiteral(
                      "If picking or saving images has problems, tap the button below to check this app's other "
                      "permissions or system restrictions."))),
        appSettings, A::appSettings);
    // If the app settings cannot be opened, this text is shown as a message, so the user still
    // learns what to look for.
    photos.fallback = photos.hint;
    // The order matters to the user: Android offers a keyboard in its picker only after it has
    // been enabled, so step 2 comes before step 3.
    QList<SetupStep> steps{
        withAction(
            step(1,
                 ::tr(QStringLiteral("允许“显示在其他应用上层”"), QStringLiteral("Allow \"Display over other apps\"")),
                 ::tr(QStringLiteral("用于悬浮窗：在任何软件上方显示常用语，点一下就复制。"),
                      QStringLiteral("For the floating window: shows phrases over any app, tap to copy.")),
                 ::tr(QStringLiteral("在打开的页面里找到“栖词”，打开“允许显示在其他应用上层”的开关。"),
                      QStringLiteral(
                          "On the page that opens, find \"Quipstow\" and turn on \"Allow display over other apps\"."))),
            open, A::overlayPermission, status.overlayPermission),
        withAction(
            step(2, ::tr(QStringLiteral("启用“栖词”输入法"), QStringLiteral("Enable the \"Quipstow\" keyboard")),
                 ::tr(QStringLiteral("用于输入法：在任何输入框里点一下常用语就输入。"),
                      QStringLiteral("For the keyboard: tap a phrase in any text box to type it.")),
                 ::tr(QStringLiteral("在打开的页面里找到“栖词”，打开它的开关，系统提示时点“确定”。"),
                      QStringLiteral(
                          "On the page that opens, find \"Quipstow\", turn it on, and tap \"OK\" when the system "
                          "asks."))),
            ::tr(QStringLiteral("去启用"), QStringLiteral("Enable")), A::imeSettings, status.keyboardEnabled),
        withAction(
            step(3, ::tr(QStringLiteral("切换到“栖词”输入法"), QStringLiteral("Switch to the \"Quipstow\" keyboard")),
                 ::tr(QStringLiteral("启用后，要在输入框里切换过去才能用。"),
                      QStringLiteral("After enabling, switch to it inside a text box to use it.")),
                 ::tr(QStringLiteral(
                          "在弹出的列表里选“栖词”。以后也可以点键盘右下角的切换图标，或栖词键盘左下角的“切换键盘”。"),
                      QStringLiteral(
                          "Choose \"Quipstow\" in the list. Later you can also tap the switch icon at the bottom "
                          "right of the keyboard, or \"Switch keyboard\" at the bottom left of the Quipstow "
                          "keyboard."))),
            ::tr(QStringLiteral("去切换"), QStringLiteral("Switch")), A::imePicker, status.keyboardSelected),
        photos,
        withAction(step(5, ::tr(QStringLiteral("允许通知"), QStringLiteral("Allow notifications")),
                        ::tr(QStringLiteral(
                                 "悬浮窗在后台运行时，系统会放一条小通知。通知被关掉，部分手机更容易把悬浮窗清理掉。"),
                             QStringLiteral(
                                 "While the floating window runs, the system shows a small notification. If it is off, "
                                 "some phones are more likely to shut the window down.")),
                        ::tr(QStringLiteral("在打开的页面里，把“栖词”的通知打开。"),
                             QStringLiteral("On the page that opens, turn on notifications for \"Quipstow\"."))),
                   open, A::notificationSettings, status.notificationsEnabled),
        withAction(
            step(
                6, ::tr(QStringLiteral("后台不限制耗电"), QStringLiteral("No battery limits in the background")),
                ::tr(QStringLiteral("设为“不限制”，可减少系统在后台清理悬浮窗的情况。"),
                     QStringLiteral("Choosing \"Unrestricted\" can reduce background cleanup of the floating window.")),
                ::tr(QStringLiteral("在打开的列表里找到“栖词”，选“不限制”或“不优化”。列表里没有的话，先把顶部的筛选改成"
                                    "“所有应用”。"),
                     QStringLiteral(
                         "Find \"Quipstow\" in the list and choose \"Unrestricted\" or \"Don't optimize\". If it "
                         "is not listed, switch the filter at the top to \"All apps\"."))),
            ::tr(QStringLiteral("去设置"), QStringLiteral("Open")), A::batterySettings, status.batteryUnrestricted),
    };
    // The tip decides whether the step exists at all: for a maker without one, the list ends at
    // step 6 and no empty instruction is shown.
    if (const std::optional<QString> tip = SetupGuideScreenState::autostartTip(status.manufacturer)) {
        SetupStep autostart = withAction(
            step(7, ::tr(QStringLiteral("允许自动启动"), QStringLiteral("Allow auto-start")),
                 ::tr(QStringLiteral(
                          "手机重启后，让悬浮窗能自己恢复，不用每次都手动打开 APP。系统查不到这一项的状态，开好就行。"),
                      QStringLiteral("After a restart, the floating window can come back by itself. The system cannot "
                                     "tell us this setting, so just turn it on.")),
                 *tip),
            appSettings, A::appSettings);
        // The menu path doubles as the message for when the settings page does not open, so the
        // user can go there by hand.
        autostart.fallback = *tip;
        steps << autostart;
    }
    return steps;
}
// Opens the system page of a step's button; every failure is swallowed by the bridge.
QCoro::Task<> systemPage(SetupBridge &bridge, SetupStep::Action action)
{
    using A = SetupStep::Action;
    // No default branch, so a compiler that checks enum switches can point out a newly added
    // action. The app settings are absent here because they need a result and a fallback message,
    // which openAppSettings() handles.
    switch (action) {
    case A::iosSettings:
        return bridge.openIosSettings();
    case A::imeSettings:
        return bridge.openImeSettings();
    case A::imePicker:
        return bridge.showImePicker();
    case A::notificationSettings:
        return bridge.openNotificationSettings();
    case A::batterySettings:
        return bridge.openBatterySettings();
    case A::overlayPermission:
        return bridge.openOverlayPermission();
    case A::none:
    case A::appSettings:
        break;
    }
    // A task with nothing to do, so callers can await the result in every case. The lambda
    // captures nothing, which matters because the closure is gone after this statement while the
    // task may live on.
    return []() -> QCoro::Task<> { co_return; }();
}
}  // namespace

// ---- the guide ----

SetupGuideScreenState::SetupGuideScreenState(Deps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)),
      m_model(new RoleListModel<SetupStep>(
          {{"number", [](const SetupStep &s) { return QVariant(s.number); }},
           {"title", [](const SetupStep &s) { return QVariant(s.title); }},
           {"body", [](const SetupStep &s) { return QVariant(s.body); }},
           {"hint", [](const SetupStep &s) { return QVariant(s.hint); }},
           {"done", [](const SetupStep &s) { return QVariant(s.done); }},
           {"showsStatus", [](const SetupStep &s) { return QVariant(s.showsStatus); }},
           {"note", [](const SetupStep &s) { return QVariant(s.note); }},
           {"actionLabel", [](const SetupStep &s) { return QVariant(s.actionLabel); }}},
          [](const SetupStep &s) { return QString::number(s.number); }, this))
{
    // Both functions can be supplied by the caller; the bridge's static ones fill in when they are
    // not, so the later calls need no null check.
    if (!m_deps.loadStatus)
        m_deps.loadStatus = &SetupBridge::loadSetupStatus;
    if (!m_deps.markSeen)
        m_deps.markSeen = &SetupBridge::markSetupGuideSeen;
    // Shows the steps at once from the initial status, since the real one arrives asynchronously;
    // until then a step may appear as not done.
    m_model->setRows(stepsFor(m_deps.android, m_status));
    // The user changes these settings outside the application, so coming back is the moment to
    // read them again. This is what keeps the intro's promise that the status updates by itself.
    if (m_deps.lifecycle)
        connect(m_deps.lifecycle, &AppLifecycle::resumed, this,
                [this]() { launchDetached(refresh(), QStringLiteral("reading the setup status")); });
    launchDetached(refresh(), QStringLiteral("reading the setup status"));
}

QString SetupGuideScreenState::title() const
{
    return m_deps.firstRun
        ? ::tr(QStringLiteral("开始之前，先做几项设置"), QStringLiteral("A few settings before you start"))
        : ::tr(QStringLiteral("权限与设置引导"), QStringLiteral("Permissions & setup guide"));
}

QString SetupGuideScreenState::intro() const
{
    if (m_deps.android)
        return ::tr(
            QStringLiteral("要在聊天软件里直接使用常用语，需要开启下面几项。每一项都可以稍后再做，做完回到这一页，状态"
                           "会自动更新。"),
            QStringLiteral(
                "To use phrases directly in chat apps, enable the items below. Each can be done later; come back "
                "to this page afterwards and the status updates automatically."));
    return ::tr(QStringLiteral("要在聊天软件里直接使用栖词键盘，需要在系统设置里添加键盘，并允许“完全访问”（复制图片需"
                               "要）。可以稍后再做。"),
                QStringLiteral(
                    "To use the Quipstow keyboard in chat apps, add the keyboard in system settings and allow \"Full "
                    "Access\" (needed to copy images). You can do this later."));
}

// Depends on no object state, so the rows can be computed for either platform without creating a
// guide.
QList<SetupStep> SetupGuideScreenState::stepsFor(bool android, const SetupStatus &status)
{
    return android ? androidSteps(status) : iphoneSteps(status);
}

// Compares exactly and in lower case, so the caller has to pass the maker's name already lowered:
// "vivo" finds a path, "Vivo" does not.
std::optional<QString> SetupGuideScreenState::autostartTip(const QString &manufacturer)
{
    if (manufacturer == QLatin1String("xiaomi"))
        return ::tr(QStringLiteral("设置 → 应用设置 → 应用管理 → 栖词 → 自启动，打开。不同系统版本的位置略有差别。"),
                    QStringLiteral(
                        "Settings → Apps → Manage apps → Quipstow → Autostart, turn on. The location varies slightly "
                        "between versions."));
    // Brands whose phones share one menu layout are answered together with the same path.
    if (manufacturer == QLatin1String("oppo") || manufacturer == QLatin1String("realme")
        || manufacturer == QLatin1String("oneplus"))
        return ::tr(
            QStringLiteral("设置 → 应用管理 → 栖词 → 耗电管理，打开“允许自启动”。不同系统版本的位置略有差别。"),
            QStringLiteral("Settings → App management → Quipstow → Battery usage, turn on \"Allow auto-start\". The "
                           "location varies slightly between versions."));
    if (manufacturer == QLatin1String("vivo") || manufacturer == QLatin1String("iqoo"))
        return ::tr(
            QStringLiteral("设置 → 应用与权限 → 权限管理 → 自启动，找到栖词并打开。不同系统版本的位置略有差别。"),
            QStringLiteral(
                "Settings → Apps & permissions → Permission management → Autostart, find Quipstow and turn it "
                "on. The location varies slightly between versions."));
    if (manufacturer == QLatin1String("huawei") || manufacturer == QLatin1String("honor"))
        return ::tr(
            QStringLiteral("设置 → 应用和服务 → 应用启动管理 → "
                           "栖词，关掉“自动管理”，再打开“自启动”。不同系统版本的位置略有差别。"),
            QStringLiteral(
                "Settings → Apps & services → App launch → Quipstow, turn off \"Manage automatically\", then turn "
                "on \"Auto-launch\". The location varies slightly between versions."));
    return std::nullopt;
}

// Runs without a busy flag, so readings may overlap, for example one from a return to the front
// and one from runStep(). The one that finishes last sets the rows.
QCoro::Task<> SetupGuideScreenState::refresh()
{
    UserFlow flow;
    flow.label = QStringLiteral("reading the setup status");
    flow.report = FailureReport::log;
    return runUserFlow(this, nullptr, std::move(flow), [this](FlowScope &scope) -> QCoro::Task<> {
        QCoro::Task<SetupStatus> loading = m_deps.loadStatus();
        const SetupStatus status = co_await scope.step(std::move(loading));
        // Reached only after a successful reading; a failure is logged and leaves the previous
        // status and rows on display.
        m_status = status;
        m_model->setRows(stepsFor(m_deps.android, m_status));
    });
}

// Guarded by m_finishing: a second tap while the mark is being saved must not start another run,
// as that one would pop a further page.
QCoro::Task<> SetupGuideScreenState::finish()
{
    UserFlow flow;
    flow.label = QStringLiteral("closing the setup guide");
    flow.report = FailureReport::log;
    return runUserFlow(this, &m_finishing, std::move(flow), [this](FlowScope &scope) -> QCoro::Task<> {
        // Failing to save the mark must not keep the user on this page, so the error is dropped
        // and the pop still follows.
        try {
            QCoro::Task<> marking = m_deps.markSeen();
            co_await std::move(marking);
        } catch (const std::exception &) {
            // The guide closes all the same.
        }
        // Stands outside the try, so anything it throws ends the flow instead of being swallowed
        // by the catch above.
        scope.checkOpen();
        if (m_deps.navigator)
            m_deps.navigator->pop();
    });
}

// Shows the fallback both when the bridge reports false and when there is no bridge at all. An
// exception from the bridge skips the message and is logged by the flow.
QCoro::Task<> SetupGuideScreenState::openAppSettings(QString fallback)
{
    UserFlow flow;
    flow.label = QStringLiteral("opening the app settings");
    flow.report = FailureReport::log;
    return runUserFlow(this, nullptr, std::move(flow), [this, fallback](FlowScope &scope) -> QCoro::Task<> {
        bool opened = false;
        if (m_deps.bridge) {
            QCoro::Task<bool> opening = m_deps.bridge->openAppSettings();
            opened = co_await scope.step(std::move(opening));
        }
        if (!opened && m_deps.toasts)
            m_deps.toasts->show(fallback, kMessageMs);
    });
}

// Finds the step by its number and works on a copy, because a refresh during the awaits below may
// replace the model's rows. A number without a row leaves a default SetupStep.
QCoro::Task<> SetupGuideScreenState::runStep(int number)
{
    SetupStep chosen;
    for (const SetupStep &s : m_model->rows())
        if (s.number == number)
            chosen = s;
    using A = SetupStep::Action;
    // Handled before the bridge is tested, so that without a bridge the user still gets the
    // fallback message instead of a button that does nothing.
    if (chosen.action == A::appSettings) {
        QCoro::Task<> opening = openAppSettings(chosen.fallback);
        co_await std::move(opening);
        co_return;
    }
    SetupBridge *bridge = m_deps.bridge;
    if (!bridge || chosen.action == A::none)
        co_return;
    // This coroutine runs outside runUserFlow(), so it has to watch for its own object being
    // destroyed while the system page opens. Nothing may touch a member after that await before
    // self is tested.
    QPointer<SetupGuideScreenState> self(this);
    QCoro::Task<> opening = systemPage(*bridge, chosen.action);
    co_await std::move(opening);
    // The overlay step reads the status again as soon as its call completes; the other pages leave
    // this to the resumed signal.
    if (self && chosen.action == A::overlayPermission) {
        QCoro::Task<> reading = refresh();
        co_await std::move(reading);
    }
}

// Returns at once; the step goes on detached, with this label naming it.
void SetupGuideScreenState::runAction(int number)
{
    launchDetached(runStep(number), QStringLiteral("a setup guide step"));
}

void SetupGuideScreenState::back()
{
    // On the first run, going back counts as having seen the guide, so it takes the same path as
    // finishing. Opened later, the page just closes and no mark is written.
    if (m_deps.firstRun)
        launchDetached(finish(), QStringLiteral("closing the setup guide"));
    else if (m_deps.navigator)
        m_deps.navigator->pop();
}

// Marks the guide as seen whether or not this is the first run, unlike back().
void SetupGuideScreenState::finishGuide() { launchDetached(finish(), QStringLiteral("closing the setup guide")); }
