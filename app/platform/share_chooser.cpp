/*
 * Offers the ways to pass on a text or files and carries out the one picked. share() stores the
 * request with a promise, emits openChanged() and waits; choose(), dismiss(), a newer share() or
 * the destructor answers through finish(), where an empty choice means dismissed. The action then
 * works on share()'s own copy of the request, because finish() has already cleared the member.
 * Opening and e-mailing try a desktop portal over D-Bus first and fall back to other means, while
 * copying and revealing can go through FileActions.
 */
#include "platform/share_chooser.h"

#include "foundation/logging.h"

#include "embedder/service_registry.h"
#include "embedder/services/file_opener.h"
#include "foundation/app_error.h"
#include "foundation/file_system.h"
#include "l10n/lang.h"
#include "platform/file_actions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QUrl>

#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
// A portal that stays silent this long produces an error reply, which sends the caller on to its
// fallback.
constexpr int kPortalTimeoutMs = 5000;

// Read-only descriptors of the files, as the portals take them. Empty when one cannot be opened.
QList<QDBusUnixFileDescriptor> openForPortal(const QStringList &paths)
{
    QList<QDBusUnixFileDescriptor> fds;
    for (const QString &path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        // One failure gives up the whole list, so a message never leaves with only some of its
        // files. Descriptors already collected are closed along with the list.
        if (fd < 0)
            return {};
        fds << QDBusUnixFileDescriptor(fd);  // keeps its own duplicate
        ::close(fd);
    }
    return fds;
}

// Calls a portal method; true when the portal took the request.
QCoro::Task<bool> callPortal(QDBusMessage message)
{
    // Waits for the method reply only. What the user then does in the portal's dialog is not
    // followed, so true does not mean that anything was opened or sent.
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(message, kPortalTimeoutMs);
    const QDBusMessage reply = co_await call;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCInfo(lcPlatform, "share chooser: %s.%s unavailable (%s)", qPrintable(message.interface()),
               qPrintable(message.member()), qPrintable(reply.errorName()));
        co_return false;
    }
    co_return true;
}

bool isImagePath(const QString &path)
{
    // Judged by the suffix alone, without reading the file: "photo.PNG" is looked up as "png".
    return QImageReader::supportedImageFormats().contains(QFileInfo(path).suffix().toLower().toUtf8());
}

}  // namespace

ShareChooser::ShareChooser(ServiceRegistry *services, FileActions *fileActions, QObject *parent)
    : QObject(parent), m_services(services), m_fileActions(fileActions)
{
    // Without this registration D-Bus could not marshal the descriptor list that email() puts into
    // its options.
    qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
}

ShareChooser::~ShareChooser()
{
    // A share() still waiting ends as dismissed.
    if (m_pending)
        finish(QString());
}

FileActions &ShareChooser::fileActions() const
{
    // copyFiles() and reveal() call this inside their try blocks, so a missing FileActions becomes
    // a failed action and not an exception out of share().
    if (!m_fileActions)
        throw AppError(AppError::Kind::state, QStringLiteral("no file staging"));
    return *m_fileActions;
}

QString ShareChooser::title() const { return ::tr(QStringLiteral("发送"), QStringLiteral("Send")); }
QString ShareChooser::cancelLabel() const { return ::tr(QStringLiteral("取消"), QStringLiteral("Cancel")); }

QStringList ShareChooser::fileNames() const
{
    QStringList names;
    for (const QString &path : m_request.files)
        names << QFileInfo(path).fileName();
    return names;
}

// The single source for what is offered and what choose() accepts. A text alone gives copy and
// email; one file gives copy, open, reveal and email; two files give copy, reveal and email.
QStringList ShareChooser::actionIds(const ShareRequest &request)
{
    QStringList ids{QStringLiteral("copy")};
    if (request.files.size() == 1)
        ids << QStringLiteral("open");
    if (!request.files.isEmpty())
        ids << QStringLiteral("reveal");
    ids << QStringLiteral("email");
    return ids;
}

QVariantList ShareChooser::actions() const
{
    QVariantList out;
    if (!m_pending)
        return out;
    for (const QString &id : actionIds(m_request)) {
        QString label;
        QString icon;
        if (id == QLatin1String("copy")) {
            label = m_request.files.size() > 1 ? ::tr(QStringLiteral("复制文件"), QStringLiteral("Copy files"))
                : m_request.files.isEmpty()    ? ::tr(QStringLiteral("复制"), QStringLiteral("Copy"))
                                               : ::tr(QStringLiteral("复制文件"), QStringLiteral("Copy file"));
            icon = QStringLiteral("copy");
        } else if (id == QLatin1String("open")) {
            label = ::tr(QStringLiteral("用其他应用打开…"), QStringLiteral("Open with…"));
            icon = QStringLiteral("share");
        } else if (id == QLatin1String("reveal")) {
            label = ::tr(QStringLiteral("在文件夹中显示"), QStringLiteral("Show in folder"));
            icon = QStringLiteral("folder-open");
        } else {
            label = ::tr(QStringLiteral("用电子邮件发送"), QStringLiteral("Send by e-mail"));
            icon = QStringLiteral("chat");
        }
        out << QVariantMap{
            {QStringLiteral("id"), id}, {QStringLiteral("label"), label}, {QStringLiteral("icon"), icon}};
    }
    return out;
}

QStringList ShareChooser::emailArguments(const ShareRequest &request)
{
    // Each flag and its value are separate arguments and no shell is involved, so spaces and
    // quotes need no escaping. Subject "Hi" with the file /tmp/a.pdf gives --subject, Hi,
    // --attach, /tmp/a.pdf.
    QStringList args;
    if (!request.subject.isEmpty())
        args << QStringLiteral("--subject") << request.subject;
    if (!request.text.isEmpty())
        args << QStringLiteral("--body") << request.text;
    for (const QString &path : request.files)
        args << QStringLiteral("--attach") << path;
    // No recipient: the composer asks for it.
    return args;
}

QCoro::Task<ShareResultStatus> ShareChooser::share(ShareRequest request)
{
    // Tells after the wait whether the chooser still exists; its members must not be used if it
    // does not.
    QPointer<ShareChooser> self(this);
    if (m_pending)
        finish(QString());  // a newer request replaces one still shown
    m_request = request;
    m_pending = std::make_shared<QPromise<QString>>();
    m_pending->start();
    // Taken before the signal goes out: a handler may call choose() at once, and finish() then
    // empties m_pending.
    QFuture<QString> chosen = m_pending->future();
    emit openChanged();

    const QString choice = co_await chosen;
    if (!self || choice.isEmpty())
        co_return ShareResultStatus::dismissed;
    bool done = false;
    if (choice == QLatin1String("copy")) {
        done = co_await copyFiles(request);
    } else if (choice == QLatin1String("open") && !request.files.isEmpty()) {
        done = co_await openWith(request.files.first());
    } else if (choice == QLatin1String("reveal") && !request.files.isEmpty()) {
        done = co_await reveal(request.files.first());
    } else if (choice == QLatin1String("email")) {
        done = co_await email(request);
    } else {
        co_return ShareResultStatus::dismissed;
    }
    // A failed action is reported as unavailable, which keeps it apart from a dismissal by the
    // user.
    if (!done)
        qCWarning(lcPlatform, "share chooser: \"%s\" could not be carried out", qPrintable(choice));
    co_return done ? ShareResultStatus::success : ShareResultStatus::unavailable;
}

void ShareChooser::finish(const QString &choice)
{
    // Requires a pending request, which every caller checks. The state is cleared before the
    // promise is answered and the signal sent, so a handler finds the chooser closed and may start
    // a new share().
    auto pending = std::move(m_pending);
    m_pending.reset();
    m_request = ShareRequest{};
    pending->addResult(choice);
    pending->finish();
    emit openChanged();
}

void ShareChooser::choose(const QString &actionId)
{
    // An id that was not offered is ignored and the chooser stays open, for example "open" while
    // two files are shared.
    if (m_pending && actionIds(m_request).contains(actionId))
        finish(actionId);
}

void ShareChooser::dismiss()
{
    if (m_pending)
        finish(QString());
}

QCoro::Task<bool> ShareChooser::copyFiles(ShareRequest request)
{
    // A single file without text takes the FileActions route; several files, or any text, are put
    // on the clipboard here.
    if (request.files.size() == 1 && request.text.isEmpty()) {
        try {
            co_return co_await fileActions().copyPrepared(request.files.first(), isImagePath(request.files.first()));
        } catch (const std::exception &e) {
            qCWarning(lcPlatform, "share chooser: copy failed: %s", e.what());
        }
        co_return false;
    }
    auto *data = new QMimeData;
    if (!request.files.isEmpty()) {
        QList<QUrl> urls;
        QByteArray gnome("copy");
        for (const QString &path : std::as_const(request.files)) {
            urls << QUrl::fromLocalFile(path);
            gnome += '\n' + urls.last().toEncoded();
        }
        data->setUrls(urls);
        data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    }
    if (!request.text.isEmpty())
        data->setText(request.text);
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    co_return true;
}

QCoro::Task<bool> ShareChooser::openWith(QString path)
{
    const QList<QDBusUnixFileDescriptor> fds = openForPortal({path});
    if (!fds.isEmpty()) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
        // The "ask" option requests the choice of an application instead of opening with the
        // default one.
        message << QString() << QVariant::fromValue(fds.first()) << QVariantMap{{QStringLiteral("ask"), true}};
        if (co_await callPortal(message))
            co_return true;
    }
    // When an opener is registered its result is final; xdg-open is tried only without one.
    if (FileOpener *opener = m_services ? m_services->get<FileOpener>() : nullptr) {
        const OpenFileResult result = co_await opener->open(path);
        co_return result.type == OpenFileResult::done;
    }
    if (isLaunchable(path))
        co_return false;
    // True means that the process started, not that the file was opened.
    co_return QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

QCoro::Task<bool> ShareChooser::reveal(QString path)
{
    try {
        co_return co_await fileActions().revealPrepared(path);
    } catch (const std::exception &e) {
        qCWarning(lcPlatform, "share chooser: reveal failed: %s", e.what());
    }
    co_return false;
}

QCoro::Task<bool> ShareChooser::email(ShareRequest request)
{
    const QList<QDBusUnixFileDescriptor> fds = openForPortal(request.files);
    // openForPortal() returns nothing when any file fails, so with three files 0 differs from 3
    // and the portal is skipped. Without files 0 equals 0, and a plain text still goes through the
    // portal.
    if (fds.size() == request.files.size()) {
        QVariantMap options;
        if (!request.subject.isEmpty())
            options.insert(QStringLiteral("subject"), request.subject);
        if (!request.text.isEmpty())
            options.insert(QStringLiteral("body"), request.text);
        if (!fds.isEmpty())
            options.insert(QStringLiteral("attachment_fds"), QVariant::fromValue(fds));
        QDBusMessage message =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.Email"),
                                           QStringLiteral("ComposeEmail"));
        message << QString() << options;
        if (co_await callPortal(message))
            co_return true;
    }
    // The fallback passes paths where the portal took open descriptors.
    co_return QProcess::startDetached(QStringLiteral("xdg-email"), emailArguments(request));
}
