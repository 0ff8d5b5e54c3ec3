/*
 * Builds the usage guide as a plain tree of platforms, ways of use and steps, then turns it once,
 * in the constructor, into list models for QML. One model holds the platforms; two hashes hold the
 * models below them, keyed by platform id and by platform id plus method id. Later calls look
 * things up by those ids or open a zoomed page, and nothing changes the tree after construction.
 * The texts are picked by ::tr while the tree is built, so an existing state keeps the language it
 * was built in.
 */
#include "screens/settings/help_guides.h"

#include "foundation/detached.h"
#include "l10n/lang.h"
#include "l10n/send_guide_strings.h"
#include "screens/settings/settings_pages.h"


namespace {

// The three steps of using the phone app itself, the same on iPhone and Android.
UsageMethod phoneAppMethod()
{
    // The braces fill id, name and steps by position, and in each step the icon and the text. Both
    // pairs of strings have the same type, so swapping two of them still compiles. The id "app" is
    // used on every platform, so it identifies a way of use only together with the platform id.
    return {QStringLiteral("app"),
            ::tr(QStringLiteral("在 APP 里使用"), QStringLiteral("Use in the app")),
            {{QStringLiteral("tap"), ::tr(QStringLiteral("打开「栖词」，左边点选分组"),
                                          QStringLiteral("Open Quipstow and pick a group on the left"))},
             {QStringLiteral("copy"), ::tr(QStringLiteral("点一下常用语，文字和图片自动复制"),
                                           QStringLiteral("Tap a phrase; its text and images are copied"))},
             {QStringLiteral("chat"), ::tr(QStringLiteral("回到聊天软件，长按输入框，选「粘贴」"),
                                           QStringLiteral("Back in your chat app, long-press the text box and tap "
                                                          "Paste"))}}};
}

// Shared by both Linux ways of use and by the Mac and Windows ones, in second place each time, so
// a new wording here reaches four lists at once.
UsageStep pickAndClickStep()
{
    return {QStringLiteral("tap"), ::tr(QStringLiteral("左边选分组，点一下常用语自动复制"),
                                        QStringLiteral("Pick a group on the left and click a phrase to copy it"))};
}

// Closes the "app" way on Linux and Windows. The Linux shortcut way has its own last step, because
// there the window is hidden first.
UsageStep ctrlVStep()
{
    return {QStringLiteral("keyboard-outline"),
            ::tr(QStringLiteral("回到聊天软件，按 Ctrl + V 粘贴"), QStringLiteral("Back in your chat app, press Ctrl + V"))};
}

UsagePlatform iphone()
{
    // The order written here is the order shown. The keyboard way has five steps and
    // phoneAppMethod() adds its three as the second way; step numbers come from the position, so a
    // step put in the middle renumbers those after it.
    return {QStringLiteral("iphone"),
            QStringLiteral("phone"),
            ::tr(QStringLiteral("苹果手机"), QStringLiteral("iPhone")),
            {{QStringLiteral("keyboard"),
              ::tr(QStringLiteral("用键盘使用"), QStringLiteral("Use the keyboard")),
              {{QStringLiteral("gear"), ::tr(QStringLiteral("打开 设置 → 通用 → 键盘 → 键盘"),
                                             QStringLiteral("Open Settings → General → Keyboard → Keyboards"))},
               {QStringLiteral("plus-circle"), ::tr(QStringLiteral("点「添加新键盘」，选「栖词」"),
                                                    QStringLiteral("Tap Add New Keyboard and choose Quipstow"))},
               {QStringLiteral("shield-check"), ::tr(QStringLiteral("点进「栖词」，打开「允许完全访问」"),
                                                     QStringLiteral("Open Quipstow and turn on Allow Full Access"))},
               {QStringLiteral("globe"), ::tr(QStringLiteral("在聊天框里长按左下角地球图标，选「栖词」"),
                                              QStringLiteral("In a text box, long-press the globe icon and choose "
                                                             "Quipstow"))},
               {QStringLiteral("tap"), ::tr(QStringLiteral("纯文字点选输入；图文点选后到聊天框粘贴"),
                                            QStringLiteral("Tap text to type; for text + images, tap then paste into "
                                                           "chat"))}}},
             phoneAppMethod()}};
}

// The one platform with three ways of use: "floating" stands between the two that iPhone has as
// well. usagePlatforms() leaves out the whole entry, not single ways.
UsagePlatform android()
{
    return {QStringLiteral("android"),
            QStringLiteral("android"),
            ::tr(QStringLiteral("安卓手机"), QStringLiteral("Android")),
            {{QStringLiteral("keyboard"),
              ::tr(QStringLiteral("用键盘使用"), QStringLiteral("Use the keyboard")),
              {{QStringLiteral("gear"), ::tr(QStringLiteral("设置 → 权限与引导 → 启用输入法"),
                                             QStringLiteral("Settings → Permissions & guide → Enable keyboard"))},
               {QStringLiteral("toggle"), ::tr(QStringLiteral("在列表里打开「栖词」的开关"),
                                               QStringLiteral("Turn on Quipstow in the list"))},
               {QStringLiteral("keyboard"), ::tr(QStringLiteral("点开任意输入框，切换到「栖词」键盘"),
                                                 QStringLiteral("Tap any text box and switch to the Quipstow "
                                                                "keyboard"))},
               {QStringLiteral("tap"), ::tr(QStringLiteral("纯文字点选输入；图文点选后到聊天框粘贴"),
                                            QStringLiteral("Tap text to type; for text + images, tap then paste into "
                                                           "chat"))}}},
             {QStringLiteral("floating"),
              ::tr(QStringLiteral("用悬浮窗使用"), QStringLiteral("Use the floating window")),
              {{QStringLiteral("shield-check"), ::tr(QStringLiteral("设置里允许「显示在其他应用上层」"),
                                                     QStringLiteral("Allow Display over other apps"))},
               {QStringLiteral("picture-in-picture"),
                ::tr(QStringLiteral("首页右上角点悬浮窗图标打开"),
                     QStringLiteral("Tap the floating-window icon at the top right of the home page"))},
               {QStringLiteral("copy"), ::tr(QStringLiteral("在聊天软件上方点常用语，自动复制"),
                                             QStringLiteral("Tap a phrase over your chat app; it is copied"))},
               {QStringLiteral("chat"), ::tr(QStringLiteral("长按输入框，选「粘贴」；点 ✕ 可收成细条"),
                                             QStringLiteral("Long-press the text box and Paste; tap ✕ to shrink it to "
                                                            "a bar"))}}},
             phoneAppMethod()}};
}

// This program: the Linux desktop.
UsagePlatform linuxDesktop()
{
    // Gives the step lists "linux/app" and "linux/shortcut", three steps each, with only the
    // middle step in common.
    return {QStringLiteral("linux"),
            QStringLiteral("terminal"),
            ::tr(QStringLiteral("Linux 电脑"), QStringLiteral("Linux")),
            {{QStringLiteral("app"),
              ::tr(QStringLiteral("在 APP 里使用"), QStringLiteral("Use the app")),
              {{QStringLiteral("apps"), ::tr(QStringLiteral("从应用菜单打开「栖词」"),
                                             QStringLiteral("Open Quipstow from your applications menu"))},
               pickAndClickStep(),
               ctrlVStep()}},
             {QStringLiteral("shortcut"),
              ::tr(QStringLiteral("用快捷键使用"), QStringLiteral("Use the shortcut")),
              {{QStringLiteral("keyboard-command"), ::tr(QStringLiteral("在任何地方按 Alt + P 唤出栖词"),
                                                         QStringLiteral("Press Alt + P anywhere to bring up Quipstow"))},
               pickAndClickStep(),
               {QStringLiteral("keyboard-outline"),
                ::tr(QStringLiteral("再按 Alt + P 收起，在聊天软件里按 Ctrl + V"),
                     QStringLiteral("Press Alt + P again to hide it, then Ctrl + V in your chat app"))}}}}};
}

UsagePlatform mac()
{
    // The paste step is written out here because ctrlVStep() names the Ctrl key, while this one
    // names ⌘.
    return {QStringLiteral("mac"),
            QStringLiteral("laptop"),
            ::tr(QStringLiteral("Mac 电脑"), QStringLiteral("Mac")),
            {{QStringLiteral("app"),
              ::tr(QStringLiteral("在 APP 里使用"), QStringLiteral("Use the app")),
              {{QStringLiteral("mouse"), ::tr(QStringLiteral("第一次打开：右键点软件，选「打开」"),
                                              QStringLiteral("First launch: right-click the app and choose Open"))},
               pickAndClickStep(),
               {QStringLiteral("keyboard-command"), ::tr(QStringLiteral("回到聊天软件，按 ⌘ + V 粘贴"),
                                                         QStringLiteral("Back in your chat app, press ⌘ + V"))}}}}};
}

UsagePlatform windows()
{
    // Same shape as the Linux "app" way: an opening step of its own, then the two shared steps as
    // numbers 2 and 3.
    return {QStringLiteral("windows"),
            QStringLiteral("desktop"),
            ::tr(QStringLiteral("Windows 电脑"), QStringLiteral("Windows")),
            {{QStringLiteral("app"),
              ::tr(QStringLiteral("在 APP 里使用"), QStringLiteral("Use the app")),
              {{QStringLiteral("mouse"), ::tr(QStringLiteral("双击打开「栖词」"), QStringLiteral("Double-click Quipstow"))},
               pickAndClickStep(),
               ctrlVStep()}}}};
}

}  // namespace

// Each call builds the list afresh, so the texts follow the language set at that moment. With
// onIos the result has four entries and Linux moves from third to second place.
QList<UsagePlatform> usagePlatforms(bool onIos)
{
    QList<UsagePlatform> out{iphone()};
    if (!onIos)
        out << android();
    out << linuxDesktop() << mac() << windows();
    return out;
}

// The leading :: is needed: a bare sendGuideTitle() in here would find this member and call itself
// without end.
QString HelpGuidesState::sendGuideTitle() const { return ::sendGuideTitle(); }

// Takes the default of usagePlatforms(), so Android is in the list here. The navigator is kept but
// not owned; it is used when a page opens, so it must still be alive then.
HelpGuidesState::HelpGuidesState(Navigator *navigator, QObject *parent)
    : QObject(parent), m_navigator(navigator), m_data(usagePlatforms())
{
    // The "number" role captures this copy by value and so needs no access to this object. QList
    // shares its data until one side changes, which makes the copy cheap.
    QList<UsagePlatform> shown = m_data;
    // The "number" role finds the row by comparing whole platforms and adds 1: "linux" is at index
    // 2 and shows 3. The rows set below come from the same data, so the search finds each of them
    // and 0 does not occur.
    m_platforms = new RoleListModel<UsagePlatform>(
        {{"platformId", [](const UsagePlatform &p) { return QVariant(p.id); }},
         {"icon", [](const UsagePlatform &p) { return QVariant(p.icon); }},
         {"name", [](const UsagePlatform &p) { return QVariant(p.name); }},
         {"number", [shown](const UsagePlatform &p) { return QVariant(int(shown.indexOf(p)) + 1); }},
         {"illustration",
          [](const UsagePlatform &p) {
              // These comparisons depend on the exact ids set in android() and iphone(); after a
              // renaming there the role would fall to 0, as it does for "linux", "mac" and
              // "windows".
              if (p.id == QLatin1String("android"))
                  return QVariant(2);
              return QVariant(p.id == QLatin1String("iphone") ? 1 : 0);
          }}},
        [](const UsagePlatform &p) { return p.id; }, this);
    m_platforms->setRows(m_data);
    // as_const keeps the loop from detaching m_data, which still shares its data with the captured
    // copy.
    for (const UsagePlatform &p : std::as_const(m_data)) {
        // Parented to this object, like the other models. That frees them together with the state,
        // and it keeps the QML engine from taking ownership of a model returned by methodsOf() or
        // stepsOf().
        auto *methods = new RoleListModel<UsageMethod>(
            {{"methodId", [](const UsageMethod &m) { return QVariant(m.id); }},
             {"name", [](const UsageMethod &m) { return QVariant(m.name); }}},
            [](const UsageMethod &m) { return m.id; }, this);
        methods->setRows(p.methods);
        m_methods.insert(p.id, methods);
        for (const UsageMethod &m : p.methods) {
            // A step does not know its position, so it is paired with its number first. Counting
            // starts at 1 again for each way of use, and the number doubles as the row key: the
            // third step of "iphone/app" has the key "3".
            QList<std::pair<int, UsageStep>> numbered;
            for (int k = 0; k < m.steps.size(); ++k)
                numbered.append({k + 1, m.steps.at(k)});
            auto *steps = new RoleListModel<std::pair<int, UsageStep>>(
                {{"number", [](const std::pair<int, UsageStep> &s) { return QVariant(s.first); }},
                 {"icon", [](const std::pair<int, UsageStep> &s) { return QVariant(s.second.icon); }},
                 {"text", [](const std::pair<int, UsageStep> &s) { return QVariant(s.second.text); }}},
                [](const std::pair<int, UsageStep> &s) { return QString::number(s.first); }, this);
            steps->setRows(numbered);
            // The key needs both ids, since "keyboard" exists on both phones and "app" on every
            // platform; by method id alone, a later platform would replace the steps of an earlier
            // one. stepsOf() must build the key in the same form, for example "android/floating".
            m_steps.insert(p.id + QLatin1Char('/') + m.id, steps);
        }
    }
}

// Gives a pointer into m_data, or null for an unknown id. The pointer holds as long as this object
// lives, because m_data stays unchanged after the constructor.
const UsagePlatform *HelpGuidesState::platform(const QString &id) const
{
    for (const UsagePlatform &p : m_data)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Null covers both an unknown platform and a method the platform does not have, so callers need
// one check for the pair.
const UsageMethod *HelpGuidesState::method(const QString &platformId, const QString &methodId) const
{
    if (const UsagePlatform *p = platform(platformId))
        for (const UsageMethod &m : p->methods)
            if (m.id == methodId)
                return &m;
    return nullptr;
}

QAbstractListModel *HelpGuidesState::methodsOf(const QString &platformId) const
{
    // An unknown platform gives a null model, not an empty one.
    return m_methods.value(platformId, nullptr);
}

QAbstractListModel *HelpGuidesState::stepsOf(const QString &platformId, const QString &methodId) const
{
    // Null also comes back for a method that exists only elsewhere: "mac" with "shortcut" has no
    // entry.
    return m_steps.value(platformId + QLatin1Char('/') + methodId, nullptr);
}

// In English, "iphone" and "keyboard" give "iPhone · Use the keyboard". If either id is unknown
// the title is empty, never half a title.
QString HelpGuidesState::cardTitle(const QString &platformId, const QString &methodId) const
{
    const UsagePlatform *p = platform(platformId);
    const UsageMethod *m = method(platformId, methodId);
    if (!p || !m)
        return {};
    return p->name + QStringLiteral(" · ") + m->name;
}

QString HelpGuidesState::platformIcon(const QString &platformId) const
{
    const UsagePlatform *p = platform(platformId);
    // An unknown id gives an empty icon name.
    return p ? p->icon : QString();
}

void HelpGuidesState::openCard(const QString &platformId, const QString &methodId)
{
    // A pair that does not exist opens no page, so a card opened here has a title and a steps
    // model.
    if (!method(platformId, methodId))
        return;
    // The page gets this object as "guide" along with the two ids, which is enough to ask
    // stepsOf() for its rows. The type is spelled out so that the QVariant holds a QObject pointer
    // and not one of the derived class.
    const QVariantMap properties{{QStringLiteral("guide"), QVariant::fromValue<QObject *>(this)},
                                 {QStringLiteral("title"), cardTitle(platformId, methodId)},
                                 {QStringLiteral("platformId"), platformId},
                                 {QStringLiteral("methodId"), methodId}};
    // This is a plain method that cannot co_await, so the page's task is handed to
    // launchDetached() with a label.
    launchDetached(showSettingsPage(m_navigator, QStringLiteral("/usage-guide/card"), QStringLiteral("GuideZoomPage.qml"),
                                    properties),
                   QStringLiteral("usage guide card"));
}

void HelpGuidesState::openSendingDrawing(const QString &label, bool android)
{
    // The same GuideZoomPage.qml as in openCard(), but without "guide" and the ids: the "android"
    // flag takes their place. The label becomes the title as it is, with no lookup.
    const QVariantMap properties{{QStringLiteral("title"), label}, {QStringLiteral("android"), android}};
    launchDetached(showSettingsPage(m_navigator, QStringLiteral("/send-guide/drawing"),
                                    QStringLiteral("GuideZoomPage.qml"), properties),
                   QStringLiteral("sending guide drawing"));
}
