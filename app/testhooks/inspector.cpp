/*
 * Listens on a local socket named by an environment variable and lets a test drive the running
 * window: look up objects, read properties, send mouse and key events, change settings, answer the
 * file dialog. Each line is parsed to a JSON object and handed to one dispatcher, which mostly
 * finds its target by objectName, acts on it and writes an answer to the same socket. All of this
 * runs through the event loop of the thread that created the inspector, so no locks are used.
 * Anything that may be gone by the time a delayed answer is due is held through QPointer and
 * tested for null.
 */
#include "testhooks/inspector.h"

#include "foundation/detached.h"
#include "l10n/lang.h"
#include "platform/desktop_hotkey.h"
#include "theme.h"
#include "widgets/dialogs.h"
#include "widgets/navigator.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

// The inspector: a test build's remote control. One JSON object per line in, one per line out.
// The commands are described in tests/e2e/README.md.
namespace {

class Inspector : public QObject {
public:
    // The window is the parent, so the inspector, its server and its sockets go when the window
    // does.
    Inspector(QQuickWindow *window, InspectorTargets targets, const QString &path)
        : QObject(window), m_window(window), m_navigator(targets.navigator), m_dialogs(targets.dialogs),
          m_hotkey(targets.hotkey)
    {
        // A process that ended without closing its server can leave the socket file behind, and
        // listen() would then fail on the name. It has to go before listen().
        QLocalServer::removeServer(path);
        // Lets only the user running the application connect. The option takes effect when
        // listen() creates the socket, so it must be set first.
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        // A failure is only logged: the application runs on, with an inspector nobody can reach.
        if (!m_server.listen(path)) {
            qWarning("Inspector: cannot listen on %s: %s", qPrintable(path), qPrintable(m_server.errorString()));
            return;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied each time.
            while (QLocalSocket *socket = m_server.nextPendingConnection()) {
                // The server owns the sockets it hands out; as a child of the inspector, a socket
                // lives until it disconnects or the inspector goes.
                socket->setParent(this);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
                // deleteLater, because the signal comes from the socket itself and code further up
                // the stack may still be using it.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Handles the complete lines received so far, in order. If `{"cmd":"ping"}` and a newline
    // arrive together with half of a second command, the ping is answered and the half stays in
    // the socket's buffer until a later readyRead brings the rest.
    void readFrom(QLocalSocket *socket)
    {
        // Commands deliver events synchronously, and their handlers can run code that ends with
        // the socket deleted; the guard is tested before each further read.
        QPointer<QLocalSocket> guard(socket);
        while (guard && socket->canReadLine()) {
            const QByteArray line = socket->readLine().trimmed();
            // A blank line gets no answer, so a client must not wait for one.
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            // Covers both text that does not parse and valid JSON of another kind, such as an
            // array. The loop goes on with the next line, so one bad line does not end the
            // connection.
            if (!doc.isObject()) {
                reply(socket, fail(QStringLiteral("bad JSON: ") + error.errorString()));
                continue;
            }
            handle(socket, doc.object());
        }
    }

    // Compact output has no line breaks of its own, so one answer is exactly one line. The socket
    // is null when a delayed answer finds its client gone; the answer is then dropped.
    static void reply(QLocalSocket *socket, QJsonObject answer)
    {
        if (!socket)
            return;
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        // Hands the bytes to the system now instead of when control returns to the event loop,
        // which a busy interface could put off.
        socket->flush();
    }

    static QJsonObject fail(const QString &message) { return {{"ok", false}, {"error", message}}; }

    // Items are judged by where they lie in the window. Other objects go by their "visible"
    // property, and one without that property counts as visible, so that the lookup by index can
    // still return it.
    static bool effectivelyVisible(QObject *o)
    {
        if (auto *item = qobject_cast<QQuickItem *>(o))
            return shownInWindow(item);
        const QVariant v = o->property("visible");
        return v.isValid() ? v.toBool() : true;
    }

    // Whether a user could see the item: shown, and inside the window and every clipping item
    // above it. An item can be visible and still nowhere on screen: a list's row still being made
    // sits unplaced at the top-left corner of a list not laid out yet, and a row scrolled away is
    // cut off by its list.
    static bool shownInWindow(QQuickItem *item)
    {
        // An item outside any scene has no window. isVisible() already takes hidden ancestors into
        // account, so only the geometry is left to check below.
        const QQuickWindow *window = item->window();
        if (!window || !item->isVisible())
            return false;
        const QRectF place = sceneRect(item);
        // An item of no size (a point items are anchored to) is taken by its middle.
        const auto within = [&place](const QRectF &area) {
            // intersects() is false for a rectangle without width or height, hence the separate
            // test. For the others a partial overlap is enough: a row from y 90 to 130 in a list
            // that ends at 100 counts as shown.
            return place.isEmpty() ? area.contains(place.center()) : area.intersects(place);
        };
        if (!within(QRectF(QPointF(0, 0), window->size())))
            return false;
        // Only clipping ancestors can cut the item off; one that does not clip lets its children
        // be drawn outside its bounds. Each is compared in scene coordinates, the same as the
        // item.
        for (const QQuickItem *above = item->parentItem(); above; above = above->parentItem())
            if (above->clip() && !within(sceneRect(above)))
                return false;
        return true;
    }

    // Every item of the window (overlay and popups included) and the non-item objects they own.
    void collect(QObject *o, const QString &name, QList<QObject *> &out, QSet<QObject *> &seen) const
    {
        // An object can be reached both as a child item and as a QObject child, as the two trees
        // overlap but differ. The set keeps it from being listed twice and ends the recursion on
        // any loop between them.
        if (!o || seen.contains(o))
            return;
        seen.insert(o);
        // Added before its descendants, so the list is in depth-first order with child items ahead
        // of other children. The "index" of a command counts in this order.
        if (o->objectName() == name)
            out << o;
        if (auto *item = qobject_cast<QQuickItem *>(o)) {
            for (QQuickItem *child : item->childItems())
                collect(child, name, out, seen);
        }
        // Reaches what the item tree leaves out: objects that are not items, and items whose
        // visual parent is elsewhere or unset.
        for (QObject *child : o->children()) {
            if (!qobject_cast<QQuickItem *>(child) || !seen.contains(child))
                collect(child, name, out, seen);
        }
    }

    // The window a command is for: the main window, or the visible top-level window whose
    // objectName the command's "window" names (the file dialog's, "file-picker-window").
    QQuickWindow *windowFor(const QJsonObject &cmd) const
    {
        // A missing "window" reads as an empty string and means the main window, which is null
        // once it has been destroyed; callers have to allow for null.
        const QString name = cmd.value("window").toString();
        if (name.isEmpty())
            return m_window;
        for (QWindow *w : QGuiApplication::topLevelWindows())
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<QQuickWindow *>(w);
        return nullptr;
    }

    // Climbs from the content item to the topmost one, so the search covers the whole tree
    // whatever the content item hangs under. Without a window the list is empty, which callers see
    // as "not found".
    QList<QObject *> findAll(QQuickWindow *window, const QString &name) const
    {
        QList<QObject *> out;
        QSet<QObject *> seen;
        if (window) {
            QQuickItem *root = window->contentItem();
            while (root && root->parentItem())
                root = root->parentItem();
            collect(root, name, out, seen);
        }
        return out;
    }

    // The n-th visible object with that name, else the n-th of all.
    QObject *find(const QJsonObject &cmd) const
    {
        // With A hidden and B and C visible, index 0 gives B and index 1 gives C. Index 2 is past
        // the visible ones, so it counts in the full list A, B, C and gives C again. With
        // "visibleOnly" it would give nothing.
        const QList<QObject *> all = findAll(windowFor(cmd), cmd.value("name").toString());
        const int index = cmd.value("index").toInt(0);
        QList<QObject *> visible;
        for (QObject *o : all)
            if (effectivelyVisible(o))
                visible << o;
        if (index < visible.size())
            return visible.at(index);
        if (cmd.value("visibleOnly").toBool(false))
            return nullptr;
        return index < all.size() ? all.at(index) : nullptr;
    }

    // Turns a property value into something JSON can carry. An object is told by its objectName,
    // and a colour by its hex text, such as "#ff0000" for opaque red.
    static QJsonValue toJson(const QVariant &v)
    {
        if (v.canConvert<QObject *>() && v.value<QObject *>())
            return QJsonValue(v.value<QObject *>()->objectName());
        if (v.metaType().id() == QMetaType::QColor)
            return QJsonValue(v.toString());
        if (v.metaType().id() == QMetaType::QUrl)
            return QJsonValue(v.toUrl().toString());
        const QJsonValue j = QJsonValue::fromVariant(v);
        // A valid value that JSON has no form for would look like a missing one; where it converts
        // to text, the text is sent instead.
        if (j.isNull() && v.isValid() && v.canConvert<QString>())
            return QJsonValue(v.toString());
        return j;
    }

    // Where the item is drawn: its rectangle through every transform on the way, so that an item
    // mirrored for a right-to-left layout (its own (0, 0) then on the right) is still known by its
    // top-left corner.
    static QRectF sceneRect(const QQuickItem *item)
    {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    // Maps the middle point itself, so mirroring or scaling on the way leaves it the middle of
    // what is drawn.
    QPointF centreOf(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    }

    // sendEvent() delivers at once: the handlers have run when this returns, and an answer sent
    // afterwards comes after their effect. `button` is the one that changed and `buttons` those
    // held after the event, so a release passes none. A window closed in the meantime makes this a
    // no-op.
    static void sendMouse(QQuickWindow *window, QEvent::Type type, QPointF scenePos, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        if (!window)
            return;
        QMouseEvent event(type, scenePos, scenePos, window->mapToGlobal(scenePos), button, buttons,
                          QGuiApplication::keyboardModifiers());
        QGuiApplication::sendEvent(window, &event);
    }

    // Sends a press and a release straight to the window, which passes them to its focused item.
    // `text` is what an input field inserts; with an empty text only the key code counts.
    static void sendKey(QQuickWindow *window, int key, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        if (!window)
            return;
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QGuiApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QGuiApplication::sendEvent(window, &release);
    }

    // Picks the branch by "cmd". A branch that fails returns with its reply, so that no second
    // line follows. Most answers go out before the next command is read, but longPress and
    // setLanguage answer later: a client that sends on without waiting can get those answers out
    // of order.
    void handle(QLocalSocket *socket, const QJsonObject &cmd)
    {
        const QString op = cmd.value("cmd").toString();
        if (op == QLatin1String("ping")) {
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("title")) {
            reply(socket, {{"ok", true}, {"value", m_window ? m_window->title() : QString()}});
        } else if (op == QLatin1String("find")) {
            // A name nobody has is not a failure here: the answer is ok with both counts 0, so a
            // test can poll for something to appear or vanish.
            const QList<QObject *> all = findAll(windowFor(cmd), cmd.value("name").toString());
            int visible = 0;
            for (QObject *o : all)
                visible += effectivelyVisible(o) ? 1 : 0;
            reply(socket, {{"ok", true}, {"count", int(all.size())}, {"visibleCount", visible}});
        } else if (op == QLatin1String("get")) {
            QObject *o = find(cmd);
            if (!o)
                return reply(socket, fail(QStringLiteral("no item named ") + cmd.value("name").toString()));
            // Without "prop" the text is read. "visible" is answered by the geometric check
            // instead of the property, so a row scrolled out of its list reads as false.
            const QString prop = cmd.value("prop").toString(QStringLiteral("text"));
            if (prop == QLatin1String("visible"))
                return reply(socket, {{"ok", true}, {"value", effectivelyVisible(o)}});
            const QVariant v = o->property(prop.toUtf8().constData());
            if (!v.isValid())
                return reply(socket, fail(QStringLiteral("no property ") + prop));
            reply(socket, {{"ok", true}, {"value", toJson(v)}});
        } else if (op == QLatin1String("rect")) {
            auto *item = qobject_cast<QQuickItem *>(find(cmd));
            if (!item || !item->window())
                return reply(socket, fail(QStringLiteral("no item named ") + cmd.value("name").toString()));
            // The size is the one drawn: an item 100 wide under a scale of 0.5 answers 50. "x" and
            // "y" are on the screen, "sceneX" and "sceneY" within the window.
            const QRectF inScene = sceneRect(item);
            const QPointF topLeft = item->window()->mapToGlobal(inScene.topLeft());
            reply(socket,
                  {{"ok", true},
                   {"x", topLeft.x()},
                   {"y", topLeft.y()},
                   {"sceneX", inScene.x()},
                   {"sceneY", inScene.y()},
                   {"width", inScene.width()},
                   {"height", inScene.height()}});
        } else if (op == QLatin1String("click") || op == QLatin1String("rightClick")
                   || op == QLatin1String("longPress")) {
            auto *item = qobject_cast<QQuickItem *>(find(cmd));
            if (!item)
                return reply(socket, fail(QStringLiteral("no item named ") + cmd.value("name").toString()));
            // The lookup may have fallen back on a hidden object. Clicking its place would hit
            // whatever lies there, so this is refused with an error of its own.
            if (!effectivelyVisible(item))
                return reply(socket, fail(QStringLiteral("not visible: ") + cmd.value("name").toString()));
            // Position and window are taken before the first event, because a handler may destroy
            // the item; nothing below touches it again.
            const QPointF pos = centreOf(item);
            const Qt::MouseButton button = op == QLatin1String("rightClick") ? Qt::RightButton : Qt::LeftButton;
            QPointer<QQuickWindow> window(item->window());
            // The pointer is moved there first, as a real mouse would be, so that hover state is
            // set when the press arrives.
            sendMouse(window, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
            sendMouse(window, QEvent::MouseButtonPress, pos, button, button);
            if (op == QLatin1String("longPress")) {
                QPointer<QLocalSocket> guard(socket);
                // The event loop must run between press and release for a hold to be noticed, so a
                // timer sends the release, after 800 ms unless "ms" says otherwise. The client may
                // disconnect or the window close meanwhile; both are guarded, and the answer waits
                // for the release.
                QTimer::singleShot(cmd.value("ms").toInt(800), this, [guard, pos, window] {
                    sendMouse(window, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
                    reply(guard, {{"ok", true}});
                });
                return;
            }
            sendMouse(window, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("focus")) {
            auto *item = qobject_cast<QQuickItem *>(find(cmd));
            if (!item)
                return reply(socket, fail(QStringLiteral("no item named ") + cmd.value("name").toString()));
            // "again": taken away first, so that what follows the focus (a page scrolling to it) runs anew.
            if (cmd.value("again").toBool() && item->hasActiveFocus() && item->window())
                item->window()->contentItem()->forceActiveFocus(Qt::OtherFocusReason);
            // Unlike setting the focus property, this also focuses the enclosing focus scopes,
            // without which the item could hold focus only within its own scope.
            item->forceActiveFocus(Qt::OtherFocusReason);
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("appearance")) {
            // As if the desktop asked for the dark or the light appearance.
            Theme::instance()->setPortalPreference(cmd.value("dark").toBool() ? Theme::Preference::dark
                                                                                : Theme::Preference::light);
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("focused")) {
            reply(socket, focused(windowFor(cmd)));
        } else if (op == QLatin1String("type")) {
            const QString text = cmd.value("text").toString();
            // The characters go one by one with key code 0, so only their text matters. The window
            // is looked up for each, as a character may open or close one.
            for (const QChar ch : text)
                sendKey(windowFor(cmd), 0, Qt::NoModifier, QString(ch));
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("key")) {
            const QKeySequence seq(cmd.value("key").toString());
            if (seq.isEmpty())
                return reply(socket, fail(QStringLiteral("unknown key ") + cmd.value("key").toString()));
            // Only the first combination of a sequence is sent: "Ctrl+K, Ctrl+C" presses Ctrl+K.
            // No text goes along, so "A" reaches key handlers without typing a letter; "type" is
            // for that.
            const QKeyCombination combo = seq[0];
            sendKey(windowFor(cmd), combo.key(), combo.keyboardModifiers(), QString());
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("grab")) {
            QQuickWindow *window = windowFor(cmd);
            if (!window)
                return reply(socket, fail(QStringLiteral("no window")));
            // Renders the window and waits for the image. The answer gives the image's size in
            // device pixels: a window of 800 by 600 at a ratio of 2 answers 1600 by 1200.
            const QImage image = window->grabWindow();
            const QString path = cmd.value("path").toString();
            if (image.isNull() || path.isEmpty() || !image.save(path, "PNG"))
                return reply(socket, fail(QStringLiteral("could not grab to ") + path));
            reply(socket, {{"ok", true}, {"width", image.width()}, {"height", image.height()}});
        } else if (op == QLatin1String("setLanguage")) {
            const auto lang = appLangFromCode(cmd.value("code").toString());
            if (!lang)
                return reply(socket, fail(QStringLiteral("unknown language")));
            QPointer<QLocalSocket> guard(socket);
            // The coroutine outlives this call, and so the lambda object itself; language and
            // socket are passed as parameters, which are copied into the coroutine's frame, where
            // captures would dangle. The answer follows the co_await, so the client hears of it
            // once the change has finished.
            launchDetached(
                [](AppLang l, QPointer<QLocalSocket> s) -> QCoro::Task<> {
                    co_await Lang::set(l);
                    reply(s, {{"ok", true}});
                }(*lang, guard),
                QStringLiteral("inspector setLanguage"));
        } else if (op == QLatin1String("setDark")) {
            // The desktop's appearance as the portal would report it (for screenshots of both).
            Theme::instance()->setPortalPreference(cmd.value("dark").toBool() ? Theme::Preference::dark
                                                                              : Theme::Preference::light);
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("push")) {
            // Pushes a page on the navigator (for checks of what a frame rebuild closes).
            Navigator *navigator = m_navigator;
            if (!navigator)
                return reply(socket, fail(QStringLiteral("no navigator")));
            // The push is started and not awaited: the ok below says only that it was asked for.
            // "route" tells the depth and name afterwards.
            launchDetached(navigator->push(cmd.value("route").toString(QStringLiteral("/inspector")),
                                           QUrl(cmd.value("page").toString()),
                                           cmd.value("properties").toObject().toVariantMap()),
                           QStringLiteral("inspector push"));
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("confirm")) {
            // Opens a confirmation through the screens' dialog presenter; the answer is logged as
            // "Inspector: confirm <key> -> true|false" on stderr.
            Dialogs *dialogs = m_dialogs;
            if (!dialogs)
                return reply(socket, fail(QStringLiteral("no dialog presenter")));
            ConfirmSpec spec;
            spec.title = cmd.value("title").toString(QStringLiteral("Probe"));
            spec.text = cmd.value("text").toString();
            spec.key = cmd.value("key").toString(QStringLiteral("inspectorConfirm"));
            // The answer to the client cannot wait for the dialog: the test still has to press one
            // of its buttons, with commands it sends after this one is answered.
            launchDetached(
                [](Dialogs *d, ConfirmSpec s) -> QCoro::Task<> {
                    // Copied out first, as the spec is moved into the call and its key is needed
                    // for the log line after it.
                    const QString key = s.key;
                    const bool answer = co_await d->confirm(std::move(s));
                    qInfo("Inspector: confirm %s -> %s", qPrintable(key), answer ? "true" : "false");
                }(dialogs, spec),
                QStringLiteral("inspector confirm"));
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("window")) {
            QQuickWindow *window = windowFor(cmd);
            if (!window)
                return reply(socket, fail(QStringLiteral("no window")));
            const QRect frame = window->frameGeometry();
            // "x" and "y" are the corner of the window's content, "frameX" and "frameY" that of
            // the frame around it. "minimized" is true when either the window states or the
            // visibility says so.
            reply(
                socket,
                {{"ok", true},
                 {"visible", window->isVisible()},
                 {"active", window->isActive()},
                 {"minimized",
                  bool(window->windowStates() & Qt::WindowMinimized) || window->visibility() == QWindow::Minimized},
                 {"x", window->x()},
                 {"y", window->y()},
                 {"width", window->width()},
                 {"height", window->height()},
                 {"frameX", frame.x()},
                 {"frameY", frame.y()},
                 {"id", qint64(window->winId())}});
        } else if (op == QLatin1String("activate")) {
            QQuickWindow *window = windowFor(cmd);
            if (!window)
                return reply(socket, fail(QStringLiteral("no window")));
            // Only a request, which the window system may turn down; "active" in the answer to
            // "window" tells whether it was granted.
            window->requestActivate();
            reply(socket, {{"ok", true}});
        } else if (op == QLatin1String("hotkey")) {
            if (!m_hotkey)
                return reply(socket, fail(QStringLiteral("no hot key")));
            // The values are read by property name: one that does not exist comes out as an empty
            // string or false, not as an error.
            reply(socket,
                  {{"ok", true},
                   {"label", m_hotkey->property("label").toString()},
                   {"error", m_hotkey->property("error").toString()},
                   {"registered", m_hotkey->property("registered").toBool()}});
        } else if (op == QLatin1String("route")) {
            // Without a navigator this still answers ok, with depth 0 and an empty name, where
            // "push" fails.
            Navigator *navigator = m_navigator;
            reply(socket,
                  {{"ok", true},
                   {"depth", navigator ? navigator->depth() : 0},
                   {"name", navigator ? navigator->currentRouteName() : QString()}});
        } else if (op == QLatin1String("pickFiles")) {
            pickFiles(socket, cmd);
        } else {
            reply(socket, fail(QStringLiteral("unknown command ") + op));
        }
    }

    // The objectName of an item or of its nearest named ancestor.
    static QString nameOf(QQuickItem *item)
    {
        for (QQuickItem *i = item; i; i = i->parentItem())
            if (!i->objectName().isEmpty())
                return i->objectName();
        return {};
    }

    // The first named item at or below item.
    static QString firstNameBelow(QQuickItem *item)
    {
        // Searches depth first in the order of the child items, so a name deep in the first child
        // comes before one on the second child itself. Empty when nothing below is named.
        if (!item)
            return {};
        if (!item->objectName().isEmpty())
            return item->objectName();
        for (QQuickItem *child : item->childItems()) {
            const QString name = firstNameBelow(child);
            if (!name.isEmpty())
                return name;
        }
        return {};
    }

    // The item with the keyboard focus: its name (or its nearest named ancestor's), its class,
    // where it is, what an unnamed one holds, and the items around which a focus ring is drawn.
    QJsonObject focused(QQuickWindow *window) const
    {
        if (!window)
            return fail(QStringLiteral("no window"));
        QQuickItem *item = window->activeFocusItem();
        // Focus resting on the content item means that no control has it, which is answered as ok
        // with an empty name.
        if (!item || item == window->contentItem())
            return {{"ok", true}, {"name", QString()}, {"rings", QJsonArray()}};
        const QRectF inScene = sceneRect(item);
        // For an unnamed row in a named list, "name" is the list's and "own" is empty, which tells
        // the two cases apart. "visible" is the plain item flag here: a focused item scrolled out
        // of view still answers true.
        QJsonObject answer{{"ok", true},
                           {"name", nameOf(item)},
                           {"own", item->objectName()},
                           {"class", QString::fromLatin1(item->metaObject()->className())},
                           {"x", inScene.x()},
                           {"y", inScene.y()},
                           {"width", inScene.width()},
                           {"height", inScene.height()},
                           {"visible", item->isVisible()}};
        // An unnamed focus item (a list's row) is known by what it holds.
        if (item->objectName().isEmpty())
            answer.insert("inner", firstNameBelow(item));
        QJsonArray rings;
        // The rings share one objectName, so each is reported by the name of what it surrounds.
        // The whole window is searched, not just the focused item, so a ring drawn in a wrong
        // place shows up too.
        for (QObject *o : findAll(window, QStringLiteral("focusRing"))) {
            auto *ring = qobject_cast<QQuickItem *>(o);
            if (ring && ring->isVisible() && ring->opacity() > 0 && ring->parentItem())
                rings.append(nameOf(ring->parentItem()));
        }
        answer.insert("rings", rings);
        return answer;
    }

    // Answers the open file dialog window (the one without a desktop portal) with the given
    // files, all from one folder: the dialog goes there, chooses them and accepts.
    void pickFiles(QLocalSocket *socket, const QJsonObject &cmd)
    {
        // A command made up here, so that the usual lookup finds the dialog's window; it must be
        // visible to be found.
        QJsonObject target{{"window", "file-picker-window"}};
        QQuickWindow *window = windowFor(target);
        QObject *dialog = window ? window->property("dialog").value<QObject *>() : nullptr;
        if (!dialog)
            return reply(socket, fail(QStringLiteral("no file dialog open")));
        // Read before the dialog is accepted or cancelled, since it may be gone afterwards.
        const QStringList filters = dialog->property("filterLabels").toStringList();
        QStringList paths;
        for (const QJsonValue &v : cmd.value("paths").toArray())
            paths << QFileInfo(v.toString()).absoluteFilePath();
        // No paths means the user backs out: the dialog is cancelled and the answer is still ok.
        if (paths.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "cancel");
        } else {
            const QString folder = QFileInfo(paths.first()).absolutePath();
            // The methods are called by name, as the dialog is known only as a QObject. The rows
            // are looked up right after this, so the folder's entries have to be in the model when
            // the call returns.
            QMetaObject::invokeMethod(dialog, "goTo", Q_ARG(QString, folder));
            auto *entries = dialog->property("entries").value<QAbstractItemModel *>();
            for (const QString &path : paths) {
                int row = -1;
                for (int r = 0; entries && r < entries->rowCount(); ++r)
                    if (entries->index(r, 0).data(Qt::DisplayRole).toString() == QFileInfo(path).fileName())
                        row = r;
                // The first path sets the folder: with /a/x.txt and /b/y.txt the second is
                // refused. The return leaves the dialog open and not accepted, with the files
                // before this one already clicked.
                if (QFileInfo(path).absolutePath() != folder || row < 0)
                    return reply(socket, fail(QStringLiteral("not in the dialog's folder: ") + path));
                // Ctrl goes with every click, the way a user adds one file after another to a
                // selection.
                QMetaObject::invokeMethod(dialog, "click", Q_ARG(int, row), Q_ARG(int, int(Qt::ControlModifier)));
            }
            QMetaObject::invokeMethod(dialog, "accept");
        }
        reply(socket, {{"ok", true}, {"filters", QJsonArray::fromStringList(filters)}});
    }

    // The QPointer members turn null when their object is destroyed, so a command tests them at
    // the moment it runs.
    QPointer<QQuickWindow> m_window;
    QPointer<Navigator> m_navigator;
    Dialogs *m_dialogs;
    QPointer<DesktopHotkey> m_hotkey;
    QLocalServer m_server;
};

}  // namespace

// Does nothing unless the variable holds a socket path and there is a window. The inspector is not
// returned: the window owns it and deletes it.
void startInspectorIfAsked(QQuickWindow *window, InspectorTargets targets)
{
    const QString path = qEnvironmentVariable("QUIPSTOW_INSPECTOR");
    if (path.isEmpty() || !window)
        return;
    new Inspector(window, targets, path);
}
