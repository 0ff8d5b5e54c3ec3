#include "host/x11_picture_selection.h"

#include "foundation/timing.h"
#include "host/x11_support.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QMimeData>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A chunk that fits in the socket's buffer to the X server, so that handing it over never waits
// for the server to read.
constexpr qsizetype kChunkBytes = 64 * 1024;

// Requests whose errors (the requestor's window gone) are of no interest: their errors are
// dropped instead of reaching Qt's event handling as warnings.
void ignoreErrors(xcb_connection_t *c, xcb_void_cookie_t cookie) { xcb_discard_reply(c, cookie.sequence); }

// Drops a timer or watcher that may be the one whose signal is being delivered right now.
void retire(std::unique_ptr<QObject> object)
{
    if (object) {
        object->disconnect();
        object.release()->deleteLater();
    }
}

void writeProperty(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type, uint8_t format,
                   uint32_t count, const void *data)
{
    ignoreErrors(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data));
}

}  // namespace

struct X11PictureSelection::Waiting {
    Request request;
    std::unique_ptr<QFutureWatcher<QByteArray>> watcher = std::make_unique<QFutureWatcher<QByteArray>>();
    std::unique_ptr<OneShotTimer> timer;
    ~Waiting()
    {
        retire(std::move(watcher));
        retire(std::move(timer));
    }
};

struct X11PictureSelection::Transfer {
    Request request;
    QByteArray bytes;
    qsizetype sent = 0;
    std::unique_ptr<OneShotTimer> timer;
    ~Transfer() { retire(std::move(timer)); }
};

X11PictureSelection::X11PictureSelection(TimerMaker makeTimer, QObject *parent)
    : QObject(parent), m_makeTimer(std::move(makeTimer))
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    m_clipboardAtom = atom(QStringLiteral("CLIPBOARD"));
    m_incrAtom = atom(QStringLiteral("INCR"));
    const qsizetype maxRequestBytes = qsizetype(xcb_get_maximum_request_length(c)) * 4;
    m_chunkBytes = std::min(kChunkBytes, maxRequestBytes - 64);
    if (!m_clipboardAtom || !m_incrAtom || m_chunkBytes <= 0)
        return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_installed = true;
}

X11PictureSelection::~X11PictureSelection()
{
    if (!m_installed)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    while (!m_waiting.empty())
        finishWaiting(m_waiting.front().get(), false);
    while (!m_transfers.empty())
        finish(m_transfers.front().get());
    if (xcb_connection_t *c = x11Connection())
        xcb_flush(c);
}

uint32_t X11PictureSelection::atom(const QString &name)
{
    if (const auto it = m_atoms.constFind(name); it != m_atoms.constEnd())
        return *it;
    const uint32_t a = x11Atom(name.toLatin1().constData());
    if (a != XCB_ATOM_NONE)
        m_atoms.insert(name, a);
    return a;
}

void X11PictureSelection::serve(const QMimeData *data, const QStringList &types, Encoder encoder)
{
    m_data = data;
    m_types.clear();
    m_encoder = std::move(encoder);
    xcb_connection_t *c = x11Connection();
    if (!m_installed || !c || !data)
        return;
    // Names not met before are asked for together: one round trip.
    std::vector<std::pair<QString, xcb_intern_atom_cookie_t>> asked;
    for (const QString &type : types) {
        if (m_atoms.contains(type))
            continue;
        const QByteArray name = type.toLatin1();
        asked.emplace_back(type, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()));
    }
    for (const auto &[type, cookie] : asked) {
        if (auto *reply = xcb_intern_atom_reply(c, cookie, nullptr)) {
            m_atoms.insert(type, reply->atom);
            std::free(reply);
        }
    }
    for (const QString &type : types) {
        if (const uint32_t a = m_atoms.value(type))
            m_types.insert(a, type);
    }
}

bool X11PictureSelection::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        return onSelectionRequest(event);
    case XCB_PROPERTY_NOTIFY: {
        const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        return e->state == XCB_PROPERTY_DELETE && onPropertyDeleted(e->window, e->atom);
    }
    case XCB_DESTROY_NOTIFY:
        return onWindowDestroyed(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
    default:
        return false;
    }
}

bool X11PictureSelection::onSelectionRequest(const void *event)
{
    const auto *e = static_cast<const xcb_selection_request_event_t *>(event);
    if (!m_data || e->selection != m_clipboardAtom)
        return false;
    const auto type = m_types.constFind(e->target);
    if (type == m_types.constEnd())
        return false;
    // A requestor that names no property is an old one: the target is the property.
    const Request request{e->requestor, e->selection, e->target, e->property != XCB_NONE ? e->property : e->target,
                          e->time};
    const QFuture<QByteArray> bytes = m_encoder(*type);
    if (bytes.isFinished()) {
        answer(request, bytes.resultCount() > 0 ? bytes.result() : QByteArray());
        return true;
    }
    auto waiting = std::make_unique<Waiting>();
    waiting->request = request;
    Waiting *w = waiting.get();
    connect(w->watcher.get(), &QFutureWatcher<QByteArray>::finished, this, [this, w] {
        const QFuture<QByteArray> done = w->watcher->future();
        const Request r = w->request;
        finishWaiting(w, true);
        answer(r, done.resultCount() > 0 ? done.result() : QByteArray());
    });
    w->timer = m_makeTimer();
    connect(w->timer.get(), &OneShotTimer::timeout, this, [this, w] { finishWaiting(w, false); });
    w->timer->start(kStallTimeoutMs);
    w->watcher->setFuture(bytes);
    m_waiting.push_back(std::move(waiting));
    return true;
}

void X11PictureSelection::finishWaiting(Waiting *waiting, bool answered)
{
    const auto it =
        std::find_if(m_waiting.begin(), m_waiting.end(), [waiting](const auto &w) { return w.get() == waiting; });
    if (it == m_waiting.end())
        return;
    const Request request = (*it)->request;
    m_waiting.erase(it);
    if (!answered)
        refuse(request);
}

void X11PictureSelection::answer(const Request &request, const QByteArray &bytes)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    if (bytes.isEmpty()) {
        refuse(request);
        return;
    }
    // A requestor that asks again into the same property has given up on what it was taking there.
    const auto same = std::find_if(m_transfers.begin(), m_transfers.end(), [&request](const auto &t) {
        return t->request.requestor == request.requestor && t->request.property == request.property;
    });
    if (same != m_transfers.end())
        finish(same->get());
    if (bytes.size() <= m_chunkBytes) {
        writeProperty(c, request.requestor, request.property, request.target, 8, uint32_t(bytes.size()),
                      bytes.constData());
        notify(request, request.property);
        xcb_flush(c);
        return;
    }
    // In chunks: the property first says how much is coming; each time the requestor deletes
    // the property, the next chunk takes its place, and an empty one ends the transfer.
    watchWindow(request.requestor);
    const uint32_t size = uint32_t(std::min<qsizetype>(bytes.size(), UINT32_MAX));
    writeProperty(c, request.requestor, request.property, m_incrAtom, 32, 1, &size);
    notify(request, request.property);
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->bytes = bytes;
    transfer->timer = m_makeTimer();
    Transfer *t = transfer.get();
    connect(t->timer.get(), &OneShotTimer::timeout, this, [this, t] { finish(t); });
    t->timer->start(kStallTimeoutMs);
    m_transfers.push_back(std::move(transfer));
    xcb_flush(c);
}

void X11PictureSelection::refuse(const Request &request)
{
    notify(request, XCB_NONE);
    if (xcb_connection_t *c = x11Connection())
        xcb_flush(c);
}

void X11PictureSelection::notify(const Request &request, uint32_t property)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    // Sent events are always 32 bytes long.
    char buffer[32] = {};
    auto *event = reinterpret_cast<xcb_selection_notify_event_t *>(buffer);
    event->response_type = XCB_SELECTION_NOTIFY;
    event->time = request.time;
    event->requestor = request.requestor;
    event->selection = request.selection;
    event->target = request.target;
    event->property = property;
    ignoreErrors(c, xcb_send_event_checked(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, buffer));
}

bool X11PictureSelection::onPropertyDeleted(uint32_t window, uint32_t property)
{
    const auto it = std::find_if(m_transfers.begin(), m_transfers.end(), [&](const auto &t) {
        return t->request.requestor == window && t->request.property == property;
    });
    if (it == m_transfers.end())
        return false;
    sendNextChunk(**it);
    return true;
}

void X11PictureSelection::sendNextChunk(Transfer &transfer)
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return;
    const Request &r = transfer.request;
    const qsizetype length = std::min(m_chunkBytes, transfer.bytes.size() - transfer.sent);
    writeProperty(c, r.requestor, r.property, r.target, 8, uint32_t(length),
                  transfer.bytes.constData() + transfer.sent);
    xcb_flush(c);
    transfer.sent += length;
    if (length == 0)
        finish(&transfer);  // the empty chunk is out: the requestor has everything
    else
        transfer.timer->start(kStallTimeoutMs);
}

void X11PictureSelection::finish(Transfer *transfer)
{
    const auto it =
        std::find_if(m_transfers.begin(), m_transfers.end(), [transfer](const auto &t) { return t.get() == transfer; });
    if (it == m_transfers.end())
        return;
    const uint32_t window = transfer->request.requestor;
    m_transfers.erase(it);
    const bool more = std::any_of(m_transfers.begin(), m_transfers.end(),
                                  [window](const auto &t) { return t->request.requestor == window; });
    if (!more)
        unwatchWindow(window);
}

bool X11PictureSelection::onWindowDestroyed(uint32_t window)
{
    m_transfers.remove_if([window](const auto &t) { return t->request.requestor == window; });
    m_addedMasks.remove(window);
    // Qt sees the event too: the window may be one of its own.
    return false;
}

std::optional<uint32_t> X11PictureSelection::eventMaskOn(uint32_t window) const
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return std::nullopt;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!reply)
        return std::nullopt;  // the window is gone
    const uint32_t mask = reply->your_event_mask;
    std::free(reply);
    return mask;
}

void X11PictureSelection::watchWindow(uint32_t window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || m_addedMasks.contains(window))
        return;
    // The event mask is per connection, and this connection is Qt's: on the program's own windows
    // (or the root window) it is the mask Qt selected. Only the bits missing from it are added,
    // and only those are taken away again.
    const std::optional<uint32_t> mask = eventMaskOn(window);
    if (!mask)
        return;
    const uint32_t added = (XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY) & ~*mask;
    m_addedMasks.insert(window, added);
    if (added == 0)
        return;
    const uint32_t watched = *mask | added;
    ignoreErrors(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &watched));
    xcb_flush(c);
}

void X11PictureSelection::unwatchWindow(uint32_t window)
{
    const uint32_t added = m_addedMasks.take(window);
    xcb_connection_t *c = x11Connection();
    if (!c || added == 0)
        return;
    // Read again: whatever else changed on the window meanwhile stays as it is now.
    const std::optional<uint32_t> mask = eventMaskOn(window);
    if (!mask)
        return;
    const uint32_t restored = *mask & ~added;
    ignoreErrors(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &restored));
    xcb_flush(c);
}
