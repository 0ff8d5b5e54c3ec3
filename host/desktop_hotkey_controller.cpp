#include "host/desktop_hotkey_controller.h"

#include "host/channel_args.h"
#include "host/main_host_window.h"
#include "host/x11_support.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

const QString kChannel = QStringLiteral("quipnest/hotkey");

// Key symbols of the modifier keys whose X modifier bit is looked up at run time.
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea, kMetaL = 0xffe7;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec;
constexpr xcb_keysym_t kNumLock = 0xff7f, kScrollLock = 0xff14;
constexpr uint8_t kBadAccess = 10;

// The X modifier masks of the keys that matter here, read from the server's modifier map.
struct ModifierMasks {
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    uint16_t numLock = XCB_MOD_MASK_2;
    uint16_t scrollLock = 0;
};

ModifierMasks readModifierMasks(xcb_connection_t *c)
{
    ModifierMasks masks;
    xcb_key_symbols_t *syms = xcb_key_symbols_alloc(c);
    auto *reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!syms || !reply) {
        if (syms)
            xcb_key_symbols_free(syms);
        std::free(reply);
        return masks;
    }
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    auto maskOf = [&](std::initializer_list<xcb_keysym_t> keysyms) -> uint16_t {
        for (xcb_keysym_t sym : keysyms) {
            xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, sym);
            if (!codes)
                continue;
            uint16_t found = 0;
            for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL && !found; ++k) {
                // Only Mod1..Mod5 (indexes 3..7) are looked at.
                for (int mod = 3; mod < 8 && !found; ++mod) {
                    for (int i = 0; i < perModifier; ++i) {
                        if (map[mod * perModifier + i] == *k) {
                            found = uint16_t(1u << mod);
                            break;
                        }
                    }
                }
            }
            std::free(codes);
            if (found)
                return found;
        }
        return 0;
    };
    if (const uint16_t m = maskOf({kAltL, kAltR, kMetaL}))
        masks.alt = m;
    if (const uint16_t m = maskOf({kSuperL, kSuperR}))
        masks.super = m;
    masks.numLock = maskOf({kNumLock});
    masks.scrollLock = maskOf({kScrollLock});
    std::free(reply);
    xcb_key_symbols_free(syms);
    return masks;
}

uint16_t xMaskFor(int modifiers, const ModifierMasks &m)
{
    uint16_t mask = 0;
    if (modifiers & 1)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & 2)
        mask |= m.alt;
    if (modifiers & 4)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & 8)
        mask |= m.super;
    return mask;
}

}  // namespace

DesktopHotkeyController::DesktopHotkeyController(MainHostWindow *window, BinaryMessenger *messenger)
    : m_window(window), m_channel(kChannel, messenger)
{
    // Without X11 (Wayland without XWayland, offscreen) no handler is installed and "register"
    // answers "register".
    m_connection = x11Connection();
    m_root = x11RootWindow();
    if (m_connection && m_root) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_handler = true;
    }

    QPointer<DesktopHotkeyController> self(this);
    m_channel.setMethodCallHandler([self](const MethodCall &call, MethodResult result) {
        if (!self) {
            result.success();
            return;
        }
        const Value args = call.arguments.isMap() ? call.arguments : Value(Value::Map{});
        if (call.method == QLatin1String("capture")) {
            self->m_capture = isExactlyTrue(args["enabled"]);
            result.success();
        } else if (call.method == QLatin1String("register")) {
            const Value reply = self->registerChord(args);
            if (reply.isNull())
                result.notImplemented();
            else
                result.success(reply);
        } else {
            result.notImplemented();
        }
    });
}

DesktopHotkeyController::~DesktopHotkeyController()
{
    m_channel.setMethodCallHandler({});
    if (m_hotkey)
        ungrab(*m_hotkey);
    if (m_handler)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// The reply of "register", or null for arguments out of range (answered not-implemented).
Value DesktopHotkeyController::registerChord(const Value &args)
{
    const Value keyCodeArg = args["keyCode"];
    const Value modifiersArg = args["modifiers"];
    if (!keyCodeArg.isInt() || !modifiersArg.isInt())
        return {};
    const int64_t keyCode = keyCodeArg.toInt();
    const int64_t modifiers = modifiersArg.toInt();
    if (modifiers < 1 || modifiers > 15 || keyCode < 0 || keyCode > 127)
        return {};
    auto answer = [](bool ok, const char *error = nullptr) {
        Value::Map m{{Value("success"), Value(ok)}};
        if (error)
            m.emplace_back(Value("error"), Value(error));
        return Value(std::move(m));
    };
    if (!m_handler)
        return answer(false, "register");
    if (m_hotkey && keyCode == m_keyCode && modifiers == m_modifiers)
        return answer(true);

    const ModifierMasks masks = readModifierMasks(m_connection);
    Grab next;
    switch (grab(uint8_t(keyCode), xMaskFor(int(modifiers), masks), masks.numLock, masks.scrollLock, next)) {
    case GrabResult::occupied:
        return answer(false, "occupied");
    case GrabResult::failed:
        return answer(false, "register");
    case GrabResult::ok:
        break;
    }
    // The new chord is held; only now is the old one let go.
    if (m_hotkey)
        ungrab(*m_hotkey);
    m_hotkey = next;
    m_relevantMask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | masks.alt | masks.super;
    m_identifier += 1;
    m_keyCode = int(keyCode);
    m_modifiers = int(modifiers);
    m_held = false;
    return answer(true);
}

DesktopHotkeyController::GrabResult DesktopHotkeyController::grab(uint8_t keycode, uint16_t mask, uint16_t numLock,
                                                                  uint16_t scrollLock, Grab &out)
{
    // The chord must work whatever lock is on: grab it once for every combination of them.
    QList<uint16_t> locks{XCB_MOD_MASK_LOCK};
    if (numLock)
        locks << numLock;
    if (scrollLock)
        locks << scrollLock;
    QList<uint16_t> variants;
    for (int combo = 0; combo < (1 << locks.size()); ++combo) {
        uint16_t extra = 0;
        for (int i = 0; i < locks.size(); ++i) {
            if (combo & (1 << i))
                extra |= locks[i];
        }
        if (!(extra & mask) && !variants.contains(mask | extra))
            variants << uint16_t(mask | extra);
    }
    out = Grab{keycode, mask, {}};
    for (uint16_t v : variants) {
        // Events are reported to the root window even while one of our windows has the focus.
        const xcb_void_cookie_t cookie =
            xcb_grab_key_checked(m_connection, 0, m_root, v, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            const bool taken = error->error_code == kBadAccess;
            std::free(error);
            ungrab(out);
            out.variants.clear();
            return taken ? GrabResult::occupied : GrabResult::failed;
        }
        out.variants << v;
    }
    return GrabResult::ok;
}

void DesktopHotkeyController::ungrab(const Grab &g)
{
    if (!m_connection)
        return;
    for (uint16_t v : g.variants)
        xcb_ungrab_key(m_connection, g.keycode, m_root, v);
    xcb_flush(m_connection);
}

bool DesktopHotkeyController::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_hotkey || eventType != "xcb_generic_event_t")
        return false;
    auto *generic = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = generic->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(generic);
    if (key->event != m_root || key->detail != m_hotkey->keycode)
        return false;
    if (type == XCB_KEY_RELEASE) {
        // Once the grab is active the key's release comes here, whatever modifiers are still held.
        if (!m_held)
            return false;
        m_held = false;
        m_lastReleaseTime = key->time;
        return true;
    }
    if ((key->state & m_relevantMask) != m_hotkey->mask)
        return false;
    // A held key repeats: either as presses without releases, or as release/press pairs that
    // share one timestamp. Only the first press counts.
    const bool repeat = m_held || (m_lastReleaseTime != 0 && key->time == m_lastReleaseTime);
    m_held = true;
    if (!repeat) {
        const uint32_t time = key->time;
        QPointer<DesktopHotkeyController> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, time]() {
                if (self)
                    self->onPress(time);
            },
            Qt::QueuedConnection);
    }
    return true;
}

void DesktopHotkeyController::onPress(uint32_t timestamp)
{
    if (m_capture)
        m_channel.invokeMethod(QStringLiteral("captured"), Value(), {});
    else
        toggle(timestamp);
}

void DesktopHotkeyController::toggle(uint32_t timestamp)
{
    MainHostWindow *w = m_window.data();
    if (!w)
        return;
    const bool minimized = w->windowStates() & Qt::WindowMinimized;
    if (!minimized && w->isVisible() && QGuiApplication::applicationState() == Qt::ApplicationActive
        && QGuiApplication::focusWindow() == w) {
        w->showMinimized();
        qInfo("Velmora hotkey: minimized");
        return;
    }
    w->bringToFront(timestamp);
    qInfo("Velmora hotkey: shown and focused");
}
