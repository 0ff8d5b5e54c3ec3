/*
 * Talks to the X server over the xcb connection that Qt already holds, to activate a window, to
 * read where it really is and to learn whether direct rendering is offered. The connection is
 * looked up afresh on each call and stays Qt's, so nothing here closes it. Replies are freed here
 * with std::free, as xcb asks, and a null reply counts as no answer. Queries that belong together
 * are sent before their replies are read, which saves waiting for the server once per question.
 */
#include "host/x11_support.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

xcb_connection_t *x11Connection()
{
    // qGuiApp is null before the application object exists, and the native interface is null on
    // another platform such as Wayland; both end as a null connection, which the callers check.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

uint32_t x11RootWindow()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return 0;
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Takes the first screen the server lists; rem is 0 when there is none.
    return it.rem > 0 ? it.data->root : 0;
}

uint32_t x11Atom(const char *name)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return XCB_ATOM_NONE;
    // The 0 (only_if_exists) lets the server create an unknown atom, so XCB_ATOM_NONE here means a
    // failed request. Waits for one round trip.
    auto *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void x11RequestActivation(const QWindow *window, uint32_t timestamp)
{
    xcb_connection_t *c = x11Connection();
    const uint32_t root = x11RootWindow();
    const uint32_t atom = x11Atom("_NET_ACTIVE_WINDOW");
    if (!c || !root || atom == XCB_ATOM_NONE || !window)
        return;
    // Zeroed first, so the data items not set below go out as 0.
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(window->winId());
    ev.type = atom;
    ev.data.data32[0] = 2;  // asked for by the user
    ev.data.data32[1] = timestamp;
    // Window managers listen for this message on the root window through the two substructure
    // masks; the window meant is named in ev.window.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&ev));
    // xcb buffers requests, so without the flush the message could sit unsent until something else
    // is written.
    xcb_flush(c);
}

std::optional<X11WindowFrame> x11WindowFrame(const QWindow *window)
{
    xcb_connection_t *c = x11Connection();
    const uint32_t root = x11RootWindow();
    // winId() would create a missing native window, so the handle is checked before it is asked.
    if (!c || !root || !window || !window->handle())
        return std::nullopt;
    const xcb_window_t id = xcb_window_t(window->winId());
    const auto geometryCookie = xcb_get_geometry(c, id);
    // The position in the geometry reply is relative to the parent, often the window manager's
    // frame. Translating the point 0,0 to the root gives the place on the screen instead.
    const auto originCookie = xcb_translate_coordinates(c, id, root, 0, 0);
    const auto extentsCookie = xcb_get_property(c, 0, id, x11Atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4);
    const auto stateCookie = xcb_get_property(c, 0, id, x11Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32);
    auto *geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    auto *origin = xcb_translate_coordinates_reply(c, originCookie, nullptr);
    auto *extents = xcb_get_property_reply(c, extentsCookie, nullptr);
    auto *state = xcb_get_property_reply(c, stateCookie, nullptr);

    std::optional<X11WindowFrame> out;
    if (geometry && origin) {
        const qreal dpr = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
        // Adds a half before the cut: 100 device pixels at a ratio of 1.5 give 66.67 + 0.5, so 67.
        auto logical = [dpr](int v) { return int(v / dpr + 0.5); };
        X11WindowFrame frame;
        frame.inner =
            QRect(logical(origin->dst_x), logical(origin->dst_y), logical(geometry->width), logical(geometry->height));
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents) >= 16) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(extents));
            // The property lists left, right, top, bottom, while QMargins takes left, top, right,
            // bottom; hence v[2] before v[1].
            frame.extents = QMargins(logical(int(v[0])), logical(int(v[2])), logical(int(v[1])), logical(int(v[3])));
        }
        if (state && state->format == 32) {
            const xcb_atom_t watched[] = {x11Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                          x11Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), x11Atom("_NET_WM_STATE_FULLSCREEN")};
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state));
            const int n = xcb_get_property_value_length(state) / 4;
            for (int i = 0; i < n; ++i) {
                for (xcb_atom_t w : watched)
                    frame.maximizedOrFullScreen |= (w != XCB_ATOM_NONE && atoms[i] == w);
            }
        }
        out = frame;
    }
    std::free(geometry);
    std::free(origin);
    std::free(extents);
    std::free(state);
    return out;
}

std::optional<bool> x11HasDirectRendering()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return std::nullopt;
    // One round trip: the requests go out together, then the replies are read.
    static constexpr const char *kDirect[] = {"DRI3", "DRI2", "NV-GLX"};
    xcb_query_extension_cookie_t cookies[std::size(kDirect)];
    for (size_t i = 0; i < std::size(kDirect); ++i)
        cookies[i] = xcb_query_extension(c, uint16_t(std::strlen(kDirect[i])), kDirect[i]);
    bool direct = false;
    for (const xcb_query_extension_cookie_t cookie : cookies) {
        // Each reply is fetched and freed even once direct is true, or the later ones would stay
        // with the connection.
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(c, cookie, nullptr);
        direct = direct || (reply && reply->present);
        std::free(reply);
    }
    return direct;
}
