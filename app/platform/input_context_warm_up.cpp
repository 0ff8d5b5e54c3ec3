#include "platform/input_context_warm_up.h"

#include "foundation/logging.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QInputMethod>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace {

// How long the sent press is waited for before the warm-up gives up on it.
constexpr int kPressDeadlineMs = 2000;

bool composeContextInUse()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const QByteArray module = qgetenv("QT_IM_MODULE");
    return module.isEmpty() || module == "compose";
}

bool focusTakesText()
{
    return QGuiApplication::focusObject() && QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, {}).toBool();
}

// Follows the focus until a text field has it, then sends the press and takes it out again.
class WarmUp final : public QObject {
public:
    WarmUp() : QObject(qGuiApp)
    {
        qGuiApp->installEventFilter(this);
        connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, [this] { sendWhenReady(); });
        sendWhenReady();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress
            && type != QEvent::MouseMove && type != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        const auto *input = static_cast<QInputEvent *>(event);
        if (m_sent && type == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->nativeScanCode() == m_keycode && key->timestamp() == m_time && key->key() == Qt::Key_Shift) {
                deleteLater();
                return true;
            }
        }
        // The press is sent with the time of the user's last input, so that the window's user time
        // (which the window manager reads to decide whose window may take the focus) stays as it was.
        if (event->spontaneous() && input->timestamp() != 0 && !m_sent) {
            m_time = quint32(input->timestamp());
            sendWhenReady();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void sendWhenReady()
    {
        if (m_sent || m_time == 0 || m_queued || !focusTakesText())
            return;
        // After the event at hand, with the focus settled.
        m_queued = true;
        QTimer::singleShot(0, this, [this] {
            m_queued = false;
            if (!m_sent && focusTakesText())
                send();
        });
    }

    void send()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QWindow *window = QGuiApplication::focusWindow();
        if (!x11 || !window) {
            deleteLater();
            return;
        }
        xcb_connection_t *connection = x11->connection();
        const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
            xcb_key_symbols_alloc(connection), &xcb_key_symbols_free);
        const std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            symbols ? xcb_key_symbols_get_keycode(symbols.get(), XK_Shift_L) : nullptr, &std::free);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) {
            deleteLater();
            return;
        }
        m_keycode = codes.get()[0];
        xcb_key_press_event_t press{};
        press.response_type = XCB_KEY_PRESS;
        press.detail = m_keycode;
        press.time = m_time;
        press.event = xcb_window_t(window->winId());
        press.child = XCB_NONE;
        press.same_screen = 1;
        // With no event mask the server hands the event to the window's own client only.
        xcb_send_event(connection, 0, press.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&press));
        xcb_flush(connection);
        m_sent = true;
        disconnect(qGuiApp, &QGuiApplication::focusObjectChanged, this, nullptr);
        QTimer::singleShot(kPressDeadlineMs, this, &QObject::deleteLater);
        qCDebug(lcPlatform, "input context warm-up: Shift press sent to the focused window");
    }

    quint32 m_time = 0;
    quint32 m_keycode = 0;
    bool m_queued = false;
    bool m_sent = false;
};

} // namespace

void warmUpInputContext()
{
    static bool started = false;
    if (started || !qGuiApp || !composeContextInUse())
        return;
    started = true;
    new WarmUp;
}
