/*
 * Asks the user for paths, first through the desktop portal over D-Bus and, when that cannot be
 * used, through a QML window driven by a FileDialogState. viaPortal's result decides between the
 * two: nullopt means the portal gave no dialog and viaWindow has to run, while an empty list is a
 * final answer without paths, after which no second dialog opens. The public methods share this
 * order and reduce the list to what their callers take. Only the window path reads and updates the
 * remembered folder.
 */
#include "host/services/host_file_picker.h"

#include "embedder/app_services.h"
#include "host/services/file_dialog_state.h"
#include "host/services/last_dialog_folder.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QUrl>
#include <QWindow>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");

// The portal's filter: a label and (kind, pattern) pairs, kind 0 a glob and 1 a MIME type.
struct PortalFilterRule {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString label;
    QList<PortalFilterRule> rules;
};

// A structure goes over D-Bus as its fields in order.
template <typename... Fields> QDBusArgument &writeStructure(QDBusArgument &a, const Fields &...fields)
{
    a.beginStructure();
    (a << ... << fields);
    a.endStructure();
    return a;
}
template <typename... Fields> const QDBusArgument &readStructure(const QDBusArgument &a, Fields &...fields)
{
    a.beginStructure();
    (a >> ... >> fields);
    a.endStructure();
    return a;
}

// QtDBus derives the D-Bus signature from what these operators write, so the field order is part
// of the protocol: a rule is (us), a filter (sa(us)). Reading must follow the same order.
QDBusArgument &operator<<(QDBusArgument &a, const PortalFilterRule &r) { return writeStructure(a, r.kind, r.pattern); }
const QDBusArgument &operator>>(const QDBusArgument &a, PortalFilterRule &r)
{
    return readStructure(a, r.kind, r.pattern);
}
QDBusArgument &operator<<(QDBusArgument &a, const PortalFilter &f) { return writeStructure(a, f.label, f.rules); }
const QDBusArgument &operator>>(const QDBusArgument &a, PortalFilter &f) { return readStructure(a, f.label, f.rules); }

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, so the anonymous namespace
// is closed before it and opened again after it.
Q_DECLARE_METATYPE(PortalFilterRule)
Q_DECLARE_METATYPE(PortalFilter)

namespace {

// Receives the portal's answer to one request.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    // Starts as a non-zero code, which viaPortal takes as nothing chosen, until a response
    // overwrites it.
    uint code = 2;
    QVariantMap results;
public Q_SLOTS:
    void onResponse(uint response, const QVariantMap &r)
    {
        // Both fields are stored before done() is emitted, because that signal can resume
        // viaPortal at once, and it reads them.
        code = response;
        results = r;
        emit done();
    }
Q_SIGNALS:
    void done();
};

QList<PortalFilter> portalFilters(const QList<FileTypeGroup> &groups)
{
    QList<PortalFilter> out;
    for (const FileTypeGroup &g : groups) {
        PortalFilter f;
        f.label = g.label.isEmpty() ? ::tr(QStringLiteral("文件"), QStringLiteral("Files")) : g.label;
        for (const QString &ext : g.extensions) {
            // Globs match case-sensitively: offer both cases of the extension.
            f.rules << PortalFilterRule{0, QStringLiteral("*.") + ext.toLower()};
            // An extension without letters, such as 001, has a single form and gets one glob,
            // while png gets *.png and *.PNG.
            if (ext.toLower() != ext.toUpper())
                f.rules << PortalFilterRule{0, QStringLiteral("*.") + ext.toUpper()};
        }
        for (const QString &mime : g.mimeTypes)
            f.rules << PortalFilterRule{1, mime};
        // A group with neither extensions nor MIME types is left out; if that leaves no filters,
        // viaPortal omits the option altogether.
        if (!f.rules.isEmpty())
            out << f;
    }
    return out;
}

bool portalAvailable(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const auto iface = bus.interface();
    if (iface->isServiceRegistered(kPortalService))
        return true;
    // A portal that is not running yet still counts as available if the bus can start it, which
    // happens on the first call to it.
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kPortalService);
}

// The dialog's title for a mode of the picker.
QString pickerTitle(FileDialogState::Mode mode)
{
    switch (mode) {
    case FileDialogState::Mode::openOne:
        return ::tr(QStringLiteral("选择文件"), QStringLiteral("Choose a file"));
    case FileDialogState::Mode::openMany:
        return ::tr(QStringLiteral("选择文件"), QStringLiteral("Choose files"));
    case FileDialogState::Mode::save:
        return ::tr(QStringLiteral("保存"), QStringLiteral("Save"));
    case FileDialogState::Mode::folder:
        return ::tr(QStringLiteral("选择文件夹"), QStringLiteral("Choose a folder"));
    }
    return QString();
}

}  // namespace

HostFilePicker::HostFilePicker(QWindow *parent) : m_parent(parent)
{
    // The filters option is a list of structures that hold a list of structures, and QtDBus cannot
    // marshal a type it does not know, so each level is registered before a call is made.
    qDBusRegisterMetaType<PortalFilterRule>();
    qDBusRegisterMetaType<QList<PortalFilterRule>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
}

HostFilePicker::~HostFilePicker() { delete m_engine; }

QCoro::Task<std::optional<QStringList>> HostFilePicker::viaPortal(Mode mode, QList<FileTypeGroup> groups, QString name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!portalAvailable(bus))
        co_return std::nullopt;

    const QString token = QStringLiteral("quipstow%1").arg(QRandomGenerator::global()->generate());
    // The portal forms the request path from the caller's unique bus name, without the colon and
    // with dots as underscores, followed by the token. For example, :1.42 with token quipstow7
    // gives /org/freedesktop/portal/desktop/request/1_42/quipstow7.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString handle = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;

    // Listen before asking, so an answer that comes at once is not missed.
    PortalResponse response;
    const auto listen = [&bus, &response](const QString &path) {
        return bus.connect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                           QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
    };
    const auto stopListening = [&bus, &response](const QString &path) {
        return bus.disconnect(kPortalService, path, QStringLiteral("org.freedesktop.portal.Request"),
                              QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
    };
    listen(handle);

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    const QList<PortalFilter> filters = portalFilters(groups);
    if (!filters.isEmpty())
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    // Choosing one file, several files or a folder is the same portal method with different
    // options; only saving calls another one.
    QString method = QStringLiteral("OpenFile");
    const QString title = pickerTitle(mode);
    switch (mode) {
    case Mode::openOne:
        break;
    case Mode::openMany:
        options.insert(QStringLiteral("multiple"), true);
        break;
    case Mode::save:
        method = QStringLiteral("SaveFile");
        if (!name.isEmpty())
            options.insert(QStringLiteral("current_name"), name);
        break;
    case Mode::folder:
        options.insert(QStringLiteral("directory"), true);
        break;
    }
    QDBusMessage msg = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser, method);
    // An empty string tells the portal there is no parent. m_parent is a QPointer, so a window
    // destroyed in the meantime also ends up here as null.
    const QString parent = m_parent ? QStringLiteral("x11:%1").arg(m_parent->winId(), 0, 16) : QString();
    msg << parent << title << options;
    QDBusPendingCall pending = bus.asyncCall(msg);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        stopListening(handle);
        co_return std::nullopt;  // no file chooser behind the portal: the fallback dialog serves
    }
    // The reply carries only the path of the request object; the user's choice comes later, in
    // that object's Response signal.
    const QString actual = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    if (!actual.isEmpty() && actual != handle) {
        // Older portals choose the request path themselves.
        stopListening(handle);
        handle = actual;
        listen(handle);
    }
    co_await qCoro(&response, &PortalResponse::done);
    stopListening(handle);
    QStringList paths;
    // Code 0 means the user confirmed. Other codes, such as the one for a cancelled dialog, leave
    // the list empty.
    if (response.code == 0) {
        for (const QString &uri : response.results.value(QStringLiteral("uris")).toStringList()) {
            const QUrl url(uri);
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
    }
    co_return paths;
}

// Shows the dialog window and suspends until its state reports an answer. A cancelled dialog and a
// QML component that fails to load both give an empty list.
QCoro::Task<QStringList> HostFilePicker::viaWindow(Mode mode, QList<FileTypeGroup> groups, QString name)
{
    if (!m_engine) {
        m_engine = new QQmlEngine;
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    FileDialogState::Options options;
    options.mode = mode;
    options.filters = groups;
    options.title = pickerTitle(mode);
    // The stored folder is loaded once per picker; from then on m_lastFolder is the current value
    // and storage is only written to.
    if (!m_lastFolderLoaded) {
        m_lastFolder = loadLastDialogFolder();
        m_lastFolderLoaded = true;
    }
    // A remembered folder that has since been deleted fails isDir, as does an empty path, and the
    // default for these filters is used instead.
    options.startFolder =
        QFileInfo(m_lastFolder).isDir() ? m_lastFolder : FileDialogState::defaultFolder(groups, mode);
    options.suggestedName = name;
    options.places = FileDialogState::standardPlaces();
    // Created without a parent, since the window that will own it needs it as an initial property.
    // Until setParent below, this function has to delete it itself, as the failure branch does;
    // afterwards it goes with the window.
    auto *state = new FileDialogState(std::move(options));
    QQmlComponent component(m_engine, QUrl(QStringLiteral("qrc:/quipstow/host/FileDialogWindow.qml")));
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({{QStringLiteral("dialog"), QVariant::fromValue<QObject *>(state)}}));
    auto *w = qobject_cast<QWindow *>(window.get());
    if (!w) {
        qWarning("file dialog: %s", qPrintable(component.errorString()));
        delete state;
        co_return QStringList();
    }
    state->setParent(w);
    if (m_parent && m_parent->isVisible())
        w->setTransientParent(m_parent);
    bool accepted = false;
    QStringList paths;
    // Slots run in the order they were connected, so this one has stored the answer before the
    // co_await below, which connects later, resumes.
    QObject::connect(state, &FileDialogState::finished, w, [&accepted, &paths](bool ok, const QStringList &chosen) {
        accepted = ok;
        paths = chosen;
    });
    w->show();
    w->requestActivate();
    // finished comes only once, so waiting for it after the state has already finished would never
    // end.
    if (!state->isFinished())
        co_await qCoro(state, &FileDialogState::finished);
    // The next dialog starts where these came from, in this run and the next.
    if (accepted && !paths.isEmpty()) {
        // A chosen folder is itself the place to remember; for files it is the folder of the first
        // one, so /home/a/x.png gives /home/a.
        const QString folder =
            mode == Mode::folder ? paths.constFirst() : QFileInfo(paths.constFirst()).absolutePath();
        if (folder != m_lastFolder) {
            m_lastFolder = folder;
            saveLastDialogFolder(folder);
        }
    }
    w->hide();
    // The coroutine can be running inside a signal of the state, which is a child of this window,
    // so the deletion waits for the event loop.
    window.release()->deleteLater();
    co_return accepted ? paths : QStringList();
}

QCoro::Task<QStringList> HostFilePicker::openFiles(QList<FileTypeGroup> groups, bool multiple)
{
    const Mode mode = multiple ? Mode::openMany : Mode::openOne;
    if (auto paths = co_await viaPortal(mode, groups, QString()))
        co_return *paths;
    co_return co_await viaWindow(mode, groups, QString());
}

QCoro::Task<std::optional<QString>> HostFilePicker::saveFile(QString suggestedName, QList<FileTypeGroup> groups)
{
    auto paths = co_await viaPortal(Mode::save, groups, suggestedName);
    // viaWindow returns a plain list, so paths holds a value from here on and can be dereferenced.
    // An empty list becomes nullopt for the caller.
    if (!paths)
        paths = co_await viaWindow(Mode::save, groups, suggestedName);
    if (paths->isEmpty())
        co_return std::nullopt;
    co_return paths->constFirst();
}

QCoro::Task<std::optional<QString>> HostFilePicker::pickDirectory()
{
    // File type filters and a suggested name have no meaning for a folder, so both are passed
    // empty.
    auto paths = co_await viaPortal(Mode::folder, {}, QString());
    if (!paths)
        paths = co_await viaWindow(Mode::folder, {}, QString());
    if (paths->isEmpty())
        co_return std::nullopt;
    co_return paths->constFirst();
}

#include "host_file_picker.moc"
