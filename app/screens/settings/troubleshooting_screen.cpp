/*
 * Builds the troubleshooting help texts and the state behind its two kinds of page. The free
 * functions turn a platform key into a title or an ordered list of entries, made afresh on every
 * call from pairs of Chinese and English literals given to ::tr. With an empty platform the state
 * fills the platform list; with any other value it fills the entries instead. openPlatform leads
 * from the first kind of page to the second by making another state with the same dependencies,
 * and contactUs leads on to the feedback screen or shows a toast.
 */
#include "screens/settings/troubleshooting_screen.h"

#include "foundation/detached.h"
#include "l10n/lang.h"
#include "screens/settings/settings_pages.h"
#include "widgets/toasts.h"


namespace {

// How long the toast in contactUs is shown, in milliseconds: 3000 is three seconds.
constexpr int kMessageMs = 3000;

// ---- this program on Linux ----

TroubleEntry hotkeyEntry()
{
    // The braces fill TroubleEntry by position (id, title, steps), so reordering the struct's
    // fields would break every entry here. The id is not translated because the entries model uses
    // it as the row's key; the title and each step go through ::tr, Chinese first and English
    // second.
    return {QStringLiteral("L1"),
            ::tr(QStringLiteral("唤出快捷键没反应"), QStringLiteral("The show/hide shortcut does nothing")),
            {::tr(QStringLiteral("快捷键是在 X11 上注册的。在 Wayland 会话里，只有栖词自己（或其他 X11 窗口）在前台时它才起作用。"),
                  QStringLiteral("The shortcut is registered with X11. In a Wayland session it only works while "
                                 "Quipstow (or another X11 window) is in front.")),
             ::tr(QStringLiteral("想在任何地方都能用，请在登录界面选择 X11 会话（例如“GNOME on Xorg”或“Plasma (X11)”）。"),
                  QStringLiteral("To use it everywhere, choose an X11 session on the login screen (for example "
                                 "“GNOME on Xorg” or “Plasma (X11)”).")),
             ::tr(QStringLiteral("如果提示快捷键已被占用，到 设置 → 更多设置 → 唤出快捷键 换一个组合。"),
                  QStringLiteral("If it says the shortcut is taken, choose another one under Settings → More "
                                 "settings → Show/hide shortcut.")),
             ::tr(QStringLiteral("也可以在桌面的键盘设置里添加一个运行 quipstow 的快捷键：再次启动会把已打开的窗口带到前面。"),
                  QStringLiteral("You can also add a shortcut that runs quipstow in your desktop's keyboard "
                                 "settings: starting it again brings the open window to the front."))}};
}

// The default shortcut, Alt + P, is written out in both languages and not read from the settings,
// so a change of the default has to be repeated in this text.
TroubleEntry trayEntry()
{
    return {QStringLiteral("L2"),
            ::tr(QStringLiteral("托盘里没有图标，关掉窗口就退出了"),
                 QStringLiteral("No tray icon, and closing the window quits")),
            {::tr(QStringLiteral("栖词在 Linux 上不放托盘图标，关闭窗口就是退出程序。"),
                  QStringLiteral("On Linux, Quipstow puts no icon in the system tray; closing the window ends the "
                                 "program.")),
             ::tr(QStringLiteral("想随时取用，可以把窗口最小化，或用唤出快捷键（默认 Alt + P）显示和隐藏。"),
                  QStringLiteral("To keep it at hand, minimise the window, or show and hide it with the shortcut "
                                 "(Alt + P unless you changed it).")),
             ::tr(QStringLiteral("想开机就打开，把栖词加入桌面的“开机启动的应用”。"),
                  QStringLiteral("To have it open when you log in, add Quipstow to your desktop's startup "
                                 "applications."))}};
}

// The steps go from the cause, through the cure in the other program, to what Quipstow itself
// records. The last step makes a promise about the clipboard history, so a change to what is
// recorded has to be carried over here.
TroubleEntry clipboardManagerEntry()
{
    return {QStringLiteral("L3"),
            ::tr(QStringLiteral("粘贴不出图片，或剪贴板历史记了只是选中的文字"),
                 QStringLiteral("Pictures do not paste, or the history lists text that was only selected")),
            {::tr(QStringLiteral("剪贴板管理器（如 Klipper、GPaste、CopyQ、Parcellite）可能会在复制后接管剪贴板，只留下文字，或把选中的文字也放进剪贴板。"),
                  QStringLiteral("A clipboard manager (such as Klipper, GPaste, CopyQ or Parcellite) may take over "
                                 "the clipboard after a copy and keep only the text, or put every selected text on "
                                 "the clipboard.")),
             ::tr(QStringLiteral("在它的设置里关闭“同步选中内容和剪贴板”，并允许保留图片；或者在使用栖词时暂停它。"),
                  QStringLiteral("In its settings, turn off syncing the selection with the clipboard and let it "
                                 "keep images, or pause it while you use Quipstow.")),
             ::tr(QStringLiteral("栖词只记录复制（Ctrl + C）的文字，不记录只是选中的文字；密码管理器标为机密的内容也不会记录。"),
                  QStringLiteral("Quipstow records what is copied (Ctrl + C), never text that is only selected, "
                                 "and never what password managers mark as secret."))}};
}

// The text tells users that the sign-in is never written to a file, so it has to be kept in line
// with how the session is stored. Signing in again comes last because it only helps once a keyring
// is there to keep the result.
TroubleEntry keyringEntry()
{
    return {QStringLiteral("L4"),
            ::tr(QStringLiteral("每次重新打开都要重新登录"), QStringLiteral("Signed out every time Quipstow starts")),
            {::tr(QStringLiteral("栖词只把登录状态保存在桌面的密钥环里（Secret Service，例如 GNOME 密钥环或 KWallet）。没有密钥环时，登录只保持到程序关闭，也不会改存到文件里。"),
                  QStringLiteral("Quipstow keeps your sign-in only in the desktop's keyring (the Secret Service, "
                                 "such as GNOME Keyring or KWallet). Without one, the sign-in lasts until the "
                                 "program closes, and it is never written to a file instead.")),
             ::tr(QStringLiteral("安装并启用一个密钥环（例如软件包 gnome-keyring），并确认登录系统时它会自动解锁。"),
                  QStringLiteral("Install and enable a keyring (for example the package gnome-keyring) and make "
                                 "sure it unlocks when you log in.")),
             ::tr(QStringLiteral("然后重新登录一次。"), QStringLiteral("Then sign in once more."))}};
}

// ---- shared by several platforms ----

TroubleEntry windowEntry()
{
    // The limits are plain text in both languages: at least 220 wide and 400 high, at most 800
    // wide. They are not taken from the window's own settings, so both places must change
    // together. The Linux, Windows and macOS lists share this entry, so its wording has to fit all
    // three.
    return {QStringLiteral("W1"), ::tr(QStringLiteral("窗口太小／位置不对"), QStringLiteral("Window size or position is wrong")),
            {::tr(QStringLiteral("拖动窗口边缘调整；最小 220×400，最大宽度 800，高度可继续增加。"),
               QStringLiteral("Drag a window edge to resize. The minimum is 220×400, maximum width is 800, and height "
                              "can grow further.")),
             ::tr(QStringLiteral("软件会记住上次的大小和位置。"),
               QStringLiteral("The app remembers the previous size and position."))}};
}

// The lists of all five platforms end with this entry, so a step that fits only one system does
// not belong here. The menu path and the button name are copied text and must follow the account
// page if that is reworded.
TroubleEntry devicesEntry()
{
    return {QStringLiteral("C2"), ::tr(QStringLiteral("多台设备内容不一致"), QStringLiteral("Devices show different content")),
            {::tr(QStringLiteral("确认两台设备登录同一个栖词账号，且网络正常。"),
               QStringLiteral("Sign in to the same Quipstow account on both devices and check the connection.")),
             ::tr(QStringLiteral("在 设置 → 账号 中点「立即同步」。"),
               QStringLiteral("Tap “Sync now” under Settings → Account."))}};
}

// Joins only the Android and iOS lists, just before devicesEntry in both. Its steps name the
// gallery and file choices of a phone.
TroubleEntry cloudUploadEntry()
{
    return {QStringLiteral("C1"), ::tr(QStringLiteral("云空间上传失败"), QStringLiteral("Cloud upload fails")),
            {::tr(QStringLiteral("云空间点「＋」：图片和视频选「照片/视频（相册）」，其他文件选「文件」。"),
               QStringLiteral("Tap “+” in Cloud: choose “Photos / videos (Gallery)” for media, or “Files” for "
                              "other files."))}};
}

// ---- the phones ----

QList<TroubleEntry> androidEntries()
{
    // The order written here is the order of the rows: A1 to A4, then the shared C1 and C2. A new
    // entry needs an id that no other entry of this list has, since the id is the row's key.
    // Within an entry the mildest remedy comes early: A1 resets the bar inside the app before it
    // suggests a force stop.
    return {
        {QStringLiteral("A1"), ::tr(QStringLiteral("悬浮条点了没反应"), QStringLiteral("Floating bar does not respond")),
         {::tr(QStringLiteral("打开栖词 → 设置 → 悬浮窗，点「重置悬浮条」。"),
            QStringLiteral("Open Quipstow → Settings → Floating window → Reset floating bar.")),
          ::tr(QStringLiteral("仍无响应时，在系统设置 → 应用 → 栖词中点「强制停止」，再重新打开栖词。"),
            QStringLiteral("If it still does not respond, open system Settings → Apps → Quipstow → Force stop, then "
                           "reopen Quipstow.")),
          ::tr(QStringLiteral("确认系统允许栖词「显示在其他应用上层」（三星称「出现在顶部」）。"),
            QStringLiteral("Allow Quipstow to “Display over other apps” (“Appear on top” on Samsung).")),
          ::tr(QStringLiteral("悬浮条支持点按、长按和拖动后松手展开。可点灰条内侧的透明区域，避开最右侧手势区。"),
            QStringLiteral("Tap, hold, or drag and release to open. Try the transparent area inside the gray handle, "
                           "away from the screen edge."))}},
        {QStringLiteral("A2"),
         ::tr(QStringLiteral("悬浮条过一会儿自己消失了"), QStringLiteral("Floating bar disappears after a while")),
         {::tr(QStringLiteral("系统省电或后台清理可能关闭悬浮窗，先重新打开栖词。"),
            QStringLiteral("Battery saving or background cleanup can stop the floating window. Reopen Quipstow "
                           "first.")),
          ::tr(QStringLiteral("将电池设为「不受限制」。若手机提供自启动或后台弹出权限，一并检查。"),
            QStringLiteral("Set battery use to “Unrestricted”. Also check auto-start or background pop-up settings if "
                           "your phone provides them.")),
          ::tr(QStringLiteral("若最近任务中有「锁定」，可锁定栖词，减少被一键清理。"),
            QStringLiteral("If Recents offers a “Lock” option, lock Quipstow to prevent cleanup."))}},
        {QStringLiteral("A3"), ::tr(QStringLiteral("键盘没出现／切换不到栖词键盘"), QStringLiteral("Quipstow keyboard is missing")),
         {::tr(QStringLiteral("系统设置 → 语言和输入法（或更多设置 → 键盘）→ 管理键盘，启用栖词。"),
            QStringLiteral("Open system Settings → Languages & input (or Additional settings → Keyboard) → Manage "
                           "keyboards, and enable Quipstow.")),
          ::tr(QStringLiteral("点输入框弹出键盘，再点导航栏的键盘图标，选择栖词。"),
            QStringLiteral("Tap a text field, then use the keyboard icon in the navigation bar to select "
                           "Quipstow."))}},
        {QStringLiteral("A4"),
         ::tr(QStringLiteral("聊天里粘贴不出／文件发不出去"), QStringLiteral("Cannot paste or send a file in chat")),
         {::tr(QStringLiteral("先点一下聊天输入框，再粘贴。"), QStringLiteral("Tap the chat text field before pasting.")),
          ::tr(QStringLiteral("聊天软件各有文件大小限制，过大的文件请压缩或换一种发送方式。"),
            QStringLiteral("Chat apps have different file limits. Compress larger files or use another way to send "
                           "them.")),
          ::tr(QStringLiteral("发送视频或压缩包前，在云空间确认上传或下载已完成。"),
            QStringLiteral("Before sending a video or archive, check that its upload or download has completed in "
                           "Cloud."))}},
        cloudUploadEntry(),
        devicesEntry(),
    };
}

// I1 stands before I2 for a reason: the path to full access in I2 goes through Quipstow's line in
// the list of keyboards, which is there only after I1 has been done. The 8 MiB in I3 is fixed text
// in both languages and has to follow the limit the keyboard applies.
QList<TroubleEntry> iosEntries()
{
    return {
        {QStringLiteral("I1"), ::tr(QStringLiteral("键盘没出现"), QStringLiteral("Keyboard is missing")),
         {::tr(QStringLiteral("iPhone 设置 → 通用 → 键盘 → 键盘 → 添加新键盘，选择「栖词」。"),
            QStringLiteral("Open iPhone Settings → General → Keyboard → Keyboards → Add New Keyboard, and select "
                           "Quipstow.")),
          ::tr(QStringLiteral("点输入框，长按键盘上的地球图标，选择栖词。"),
            QStringLiteral("Tap a text field, then hold the globe key and choose Quipstow."))}},
        {QStringLiteral("I2"),
         ::tr(QStringLiteral("键盘里发图片／文件没反应"), QStringLiteral("Keyboard cannot send images or files")),
         {::tr(QStringLiteral("iPhone 设置 → 通用 → 键盘 → 键盘 → 栖词，打开「允许完全访问」。"),
            QStringLiteral("Open iPhone Settings → General → Keyboard → Keyboards → Quipstow, and turn on “Allow Full "
                           "Access”.")),
          ::tr(QStringLiteral("回到聊天输入框，重新切换到栖词键盘后重试；文字常用语仍可直接输入。"),
            QStringLiteral("Return to the chat field, switch to Quipstow again, and retry. Text phrases can still be "
                           "inserted directly."))}},
        {QStringLiteral("I3"), ::tr(QStringLiteral("较大的文件发不出去"), QStringLiteral("Larger files cannot be sent")),
         {::tr(QStringLiteral("超过 8MiB 的文件，在右侧展开菜单选「到 APP 分享」，再用系统分享发送。"),
            QStringLiteral("For files over 8 MiB, expand the file menu and choose “Share in app”, then use the system "
                           "share sheet.")),
          ::tr(QStringLiteral("各聊天软件有不同的文件限制；超出时先压缩或换一种发送方式。"),
            QStringLiteral("Each chat app has its own file limits. Compress the file or use another sending method if "
                           "it is too large."))}},
        cloudUploadEntry(),
        devicesEntry(),
    };
}

// ---- the other computers ----

TroubleEntry macFirstLaunchEntry()
{
    // These steps depend on their order: the user confirms where the installer came from before
    // overriding the system's check, then tries Finder, and turns to the system settings only if
    // the app is still blocked.
    return {QStringLiteral("M1"),
            ::tr(QStringLiteral("第一次打开提示「无法验证开发者」"),
              QStringLiteral("First launch says the developer cannot be verified")),
            {::tr(QStringLiteral("这是 macOS 对应用来源的检查。请先确认安装包来自栖词。"),
               QStringLiteral("This is a macOS check of the app’s source. First confirm that the installer came from "
                              "Quipstow.")),
             ::tr(QStringLiteral("在 Finder 中右键点「栖词」，选择「打开」；若系统提供「打开」，再确认一次。"),
               QStringLiteral("In Finder, right-click Quipstow and choose “Open”. Confirm “Open” again if macOS offers "
                              "it.")),
             ::tr(QStringLiteral("若仍被阻止，在系统设置 → 隐私与安全性中查看是否有「仍要打开」。"),
               QStringLiteral("If it remains blocked, check System Settings → Privacy & Security for “Open "
                              "Anyway”.")),
             ::tr(QStringLiteral("完成后再次打开应用；普通复制、导入导出和选图片无需额外的系统权限。"),
               QStringLiteral("Then reopen the app. Normal copying, import/export and image selection need no extra "
                              "system permissions."))}};
}

}  // namespace

// Keys are compared exactly and with case, so "Linux" finds nothing while "linux" does. Because
// nothing is cached, a call made after a language change returns the new language.
QList<TroubleEntry> troubleshootingEntries(const QString &platform, bool onIos)
{
    // In each list the platform's own problems come first and the shared ones follow.
    if (platform == QLatin1String("linux"))
        return {hotkeyEntry(), trayEntry(), clipboardManagerEntry(), keyringEntry(), windowEntry(), devicesEntry()};
    // The empty list is spelled out with its type because a bare {} cannot be an operand of the
    // conditional operator.
    if (platform == QLatin1String("android"))
        return onIos ? QList<TroubleEntry>{} : androidEntries();
    if (platform == QLatin1String("ios"))
        return iosEntries();
    // Windows has no entry of its own, just the shared W1 and C2.
    if (platform == QLatin1String("windows"))
        return {windowEntry(), devicesEntry()};
    if (platform == QLatin1String("macos"))
        return {macFirstLaunchEntry(), windowEntry(), devicesEntry()};
    // Reached for an unknown or empty key; the caller gets an empty list, not an error.
    return {};
}

QString troubleshootingTitle(const QString &platform)
{
    if (platform == QLatin1String("linux"))
        return ::tr(QStringLiteral("Linux 电脑"), QStringLiteral("Linux computers"));
    if (platform == QLatin1String("android"))
        return ::tr(QStringLiteral("安卓手机"), QStringLiteral("Android phones"));
    if (platform == QLatin1String("ios"))
        return ::tr(QStringLiteral("苹果手机"), QStringLiteral("iPhone"));
    if (platform == QLatin1String("windows"))
        return ::tr(QStringLiteral("Windows 电脑"), QStringLiteral("Windows computers"));
    // There is no test for "macos": this line takes it, along with whatever the tests above let
    // through. A further platform needs its own test before this point.
    return ::tr(QStringLiteral("Mac 电脑"), QStringLiteral("Mac computers"));
}

// With "windows" as current, the result is windows, linux, android, ios, macos. With onIos set as
// well, android drops out and four rows remain.
QList<TroublePlatform> troubleshootingPlatforms(const QString &current, bool onIos)
{
    // Added before the loop, so the list is never empty and exactly one row is marked as current.
    QList<TroublePlatform> out{{current, true}};
    for (const char *key : {"linux", "android", "ios", "windows", "macos"}) {
        const QString k = QString::fromLatin1(key);
        // Skipping the current key keeps it from appearing twice, since the platforms model tells
        // its rows apart by key.
        if (k == current || (onIos && k == QLatin1String("android")))
            continue;
        out.append({k, false});
    }
    return out;
}

// A fixed answer, not looked up at run time, so a build for another system has to return its own
// key here. It must be one of the five keys that troubleshootingPlatforms walks through; otherwise
// the list would get a sixth row.
QString currentTroublePlatform() { return QStringLiteral("linux"); }

// Both models are made for either kind of page, so QML never reads a null model; the one that is
// not needed simply stays empty. Each is given this object as its parent. The braces pair a role
// name with its getter, and the last lambda gives the row's key. A platform's title is worked out
// from the key inside the getter, whereas an entry holds finished text in the language that was in
// force when the rows were built.
TroubleshootingScreenState::TroubleshootingScreenState(Deps deps, QString platform, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_platform(std::move(platform)),
      m_platforms(new RoleListModel<TroublePlatform>(
          {{"key", [](const TroublePlatform &p) { return QVariant(p.key); }},
           {"title", [](const TroublePlatform &p) { return QVariant(troubleshootingTitle(p.key)); }},
           {"current", [](const TroublePlatform &p) { return QVariant(p.current); }}},
          [](const TroublePlatform &p) { return p.key; }, this)),
      m_entries(new RoleListModel<TroubleEntry>({{"entryId", [](const TroubleEntry &e) { return QVariant(e.id); }},
                                                  {"title", [](const TroubleEntry &e) { return QVariant(e.title); }},
                                                  {"steps", [](const TroubleEntry &e) { return QVariant(e.steps); }}},
                                                 [](const TroubleEntry &e) { return e.id; }, this))
{
    // The rows are set here once and not replaced later, which is what lets the model properties
    // be CONSTANT. Another platform or language therefore needs a new state.
    if (m_platform.isEmpty())
        m_platforms->setRows(troubleshootingPlatforms(currentTroublePlatform()));
    else
        m_entries->setRows(troubleshootingEntries(m_platform));
}

QString TroubleshootingScreenState::title() const
{
    if (m_platform.isEmpty())
        return ::tr(QStringLiteral("问题处理"), QStringLiteral("Troubleshooting"));
    return troubleshootingTitle(m_platform);
}

// Called from QML with the key of the tapped row. The key is passed on unchecked, and one that
// troubleshootingEntries does not know gives a page without entries. The page's task is launched
// detached, so this returns without waiting for the page to close.
void TroubleshootingScreenState::openPlatform(const QString &key)
{
    // The new state gets this state's parent, not this state, as its own parent, so destroying the
    // list page's state does not take the opened page's state with it.
    auto *state = new TroubleshootingScreenState(m_deps, key, parent());
    // The QML page receives its state under the property name "screen", so the name must match on
    // both sides.
    const QVariantMap properties{{QStringLiteral("screen"), QVariant::fromValue<QObject *>(state)}};
    // The key becomes the last part of the route: "ios" gives "/troubleshooting/ios".
    launchDetached(showSettingsPage(m_deps.navigator, QStringLiteral("/troubleshooting/") + key,
                                    QStringLiteral("PlatformTroubleshootingScreen.qml"), properties, state),
                   QStringLiteral("troubleshooting page"));
}

// Opens the feedback screen when a way to do so was supplied, and otherwise says in a toast that
// there is none. With neither openFeedback nor toasts set, the call does nothing.
void TroubleshootingScreenState::contactUs()
{
    // Calling an empty std::function throws std::bad_function_call, so this test has to come
    // before the call.
    if (m_deps.openFeedback) {
        launchDetached(m_deps.openFeedback(m_deps.navigator), QStringLiteral("feedback page"));
        return;
    }
    if (m_deps.toasts)
        m_deps.toasts->show(::tr(QStringLiteral("此版本未配置意见反馈服务"),
                                 QStringLiteral("Feedback is not configured in this build")),
                            kMessageMs);
}
