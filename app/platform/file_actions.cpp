#include "platform/file_actions.h"

#include "embedder/method_channel.h"
#include "embedder/service_registry.h"
#include "embedder/services/share_sheet.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/file_system.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kChannel = QStringLiteral("quipnest/clipboard");
const QString kTouchFile = QStringLiteral(".touch");

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool timeBefore(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Deletes the entries of the send folder last changed before the cut-off. The folder itself must
// be a real folder of ours; links inside it are removed, never followed. Stops at the first failure.
void cleanOld(const QString &root, qint64 cutoffMs)
{
    const QByteArray rootPath = QFile::encodeName(root);
    const int fd = open(rootPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat rootStat {};
    if (fstat(fd, &rootStat) != 0 || rootStat.st_uid != getuid()) {
        ::close(fd);
        return;
    }
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QByteArray> old;
    while (dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
        if (mtimeMs < cutoffMs)
            old << QByteArray(entry->d_name);
    }
    for (const QByteArray &name : old) {
        if (!removeAtNoFollow(fd, name.constData()))
            break;
    }
    closedir(dir);
}

struct StageResult {
    QString path;
    QString error;
};

bool copyFileContents(const QByteArray &from, const QByteArray &to, QString *error)
{
    const int in = open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = errnoText();
        return false;
    }
    const int out = open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = errnoText();
        ::close(in);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.constData() + done, n - done);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    if (!ok)
        *error = errnoText();
    ::close(in);
    if (::close(out) != 0 && ok) {
        *error = errnoText();
        ok = false;
    }
    return ok;
}

// Stages one file: reuses a copy at least as new as the source with the same size, otherwise
// copies through a hidden ".part" file that is renamed into place. Copies of the same source under
// other names stay: they may still be on the clipboard or in a drag.
StageResult stage(QString source, QString subDir, QString fileName)
{
    const QByteArray src = QFile::encodeName(source);
    struct stat srcStat {};
    if (stat(src.constData(), &srcStat) != 0 || !S_ISREG(srcStat.st_mode))
        return {{},
                QStringLiteral("cannot read %1: %2").arg(source, errno ? errnoText() : QStringLiteral("not a file"))};

    const QString target = subDir + QLatin1Char('/') + fileName;
    const QByteArray dst = QFile::encodeName(target);
    struct stat dstStat {};
    if (lstat(dst.constData(), &dstStat) == 0 && S_ISREG(dstStat.st_mode) && dstStat.st_size == srcStat.st_size
        && !timeBefore(dstStat.st_mtim, srcStat.st_mtim)) {
        // Reused: mark the sub-folder as in use so the 24-hour clean-up keeps it.
        const QByteArray touch = QFile::encodeName(subDir + QLatin1Char('/') + kTouchFile);
        const int fd = open(touch.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        utimensat(AT_FDCWD, QFile::encodeName(subDir).constData(), nullptr, 0);
        return {target, {}};
    }

    if (!QDir().mkpath(subDir))
        return {{}, QStringLiteral("cannot create %1").arg(subDir)};
    const QByteArray part = QFile::encodeName(subDir + QStringLiteral("/.") + fileName + QStringLiteral(".part"));
    unlink(part.constData());
    QString error;
    if (!copyFileContents(src, part, &error)) {
        unlink(part.constData());
        return {{}, QStringLiteral("cannot copy %1: %2").arg(source, error)};
    }
    if (rename(part.constData(), dst.constData()) != 0) {
        error = errnoText();
        unlink(part.constData());
        return {{}, QStringLiteral("cannot write %1: %2").arg(target, error)};
    }
    return {target, {}};
}

QString fallbackSendFolder()
{
    try {
        return privateTempDir() + QStringLiteral("/quipstow_send");
    } catch (const std::exception &) {
        return userCacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_send");
    }
}
}  // namespace

struct FileActions::PendingDrag {
    QPromise<bool> promise;
    QFuture<bool> future;
    std::unique_ptr<OneShotTimer> timer;
    bool done = false;

    void finish(bool dropped)
    {
        if (done)
            return;
        done = true;
        if (timer)
            timer->stop();
        promise.addResult(dropped);
        promise.finish();
    }
};

FileActions::FileActions(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
    if (!m_deps.timers)
        m_deps.timers = TimerFactory::system();
    m_channel = std::make_unique<MethodChannel>(kChannel, m_deps.messenger);
}

FileActions::~FileActions()
{
    if (m_handlerInstalled)
        m_channel->setMethodCallHandler({});
    if (m_pendingDrag)
        m_pendingDrag->finish(false);
}

QString FileActions::dirKey(const QString &path)
{
    quint64 h = 0xcbf29ce484222325ULL;
    for (const QChar c : path) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

QString FileActions::stagedFileName(const QString &displayName, const QString &sourcePath)
{
    QString name = displayName;
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QFileInfo(sourcePath).fileName();
    return name;
}

QCoro::Task<QString> FileActions::sendFolder()
{
    if (!m_root.isEmpty())
        co_return m_root;
    QPointer<FileActions> self(this);
    QString root;
    try {
        const Value reply = co_await m_channel->invokeMethod(QStringLiteral("sendDir"), Value());
        if (reply.isString())
            root = reply.toString();
    } catch (const std::exception &e) {
        qWarning("FileActions: the host named no send folder (%s)", e.what());
    }
    if (!self)
        throw std::runtime_error("file staging has ended");
    if (root.isEmpty())
        root = fallbackSendFolder();
    if (m_root.isEmpty())
        m_root = root;
    co_return m_root;
}

QCoro::Task<QString> FileActions::prepare(QString source, QString displayName)
{
    const QString key = source + QChar(0) + displayName;
    QFuture<QString> future = m_inflight.value(key);
    if (!m_inflight.contains(key)) {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        future = promise->future();
        m_inflight.insert(key, future);
        auto run = [](QPointer<FileActions> self, QString key, QString source, QString name,
                      std::shared_ptr<QPromise<QString>> promise) -> QCoro::Task<> {
            std::exception_ptr error;
            QString path;
            try {
                path = co_await self->prepareNow(source, name);
            } catch (...) {
                error = std::current_exception();
            }
            if (self)
                self->m_inflight.remove(key);
            if (error)
                promise->setException(error);
            else
                promise->addResult(path);
            promise->finish();
        };
        launchDetached(run(QPointer<FileActions>(this), key, source, displayName, promise),
                       QStringLiteral("file staging"));
    }
    co_return co_await future;
}

QCoro::Task<QString> FileActions::prepareNow(QString source, QString displayName)
{
    QPointer<FileActions> self(this);
    const QString root = co_await sendFolder();
    if (!self)
        throw std::runtime_error("file staging has ended");
    if (!m_cleanupDone) {
        // Marked first: the clean-up runs once per process even when it fails.
        m_cleanupDone = true;
        const qint64 cutoff = m_deps.clock->nowMs() - kMaxAgeMs;
        QFuture<void> cleaning = QtConcurrent::run(cleanOld, root, cutoff);
        co_await cleaning;
        if (!self)
            throw std::runtime_error("file staging has ended");
    }
    const QString subDir = root + QLatin1Char('/') + dirKey(source);
    const QString fileName = stagedFileName(displayName, source);
    QFuture<StageResult> staging = QtConcurrent::run(stage, source, subDir, fileName);
    const StageResult result = co_await staging;
    if (!result.error.isEmpty())
        throw std::runtime_error(result.error.toStdString());
    co_return result.path;
}

QCoro::Task<> FileActions::forgetCopies(QString source)
{
    try {
        const QString root = co_await sendFolder();
        const QString subDir = root + QLatin1Char('/') + dirKey(source);
        QFuture<void> removing = QtConcurrent::run([subDir] { removeTreeNoFollow(subDir); });
        co_await removing;
    } catch (const std::exception &e) {
        qWarning("FileActions: staged copies of a file could not be removed (%s)", e.what());
    }
}

QCoro::Task<bool> FileActions::copyPrepared(QString stagedPath, bool isImage)
{
    const Value args(Value::Map{{Value("path"), Value(stagedPath)}, {Value("isImage"), Value(isImage)}});
    const Value reply = co_await m_channel->invokeMethod(QStringLiteral("copyFile"), args);
    co_return reply.isBool() && reply.toBool();
}

QCoro::Task<bool> FileActions::revealPrepared(QString stagedPath)
{
    const Value args(Value::Map{{Value("path"), Value(stagedPath)}});
    const Value reply = co_await m_channel->invokeMethod(QStringLiteral("reveal"), args);
    co_return reply.isBool() && reply.toBool();
}

QCoro::Task<bool> FileActions::sharePrepared(QString stagedPath, QString displayName)
{
    ShareSheet *sheet = m_deps.services ? m_deps.services->get<ShareSheet>() : nullptr;
    if (!sheet)
        throw std::runtime_error("no share sheet is available");
    ShareRequest request;
    request.files = QStringList{stagedPath};
    const ShareResultStatus status = co_await sheet->share(request);
    co_return status != ShareResultStatus::dismissed;
}

void FileActions::installNativeHandler()
{
    if (m_handlerInstalled)
        return;
    m_handlerInstalled = true;
    QPointer<FileActions> self(this);
    m_channel->setMethodCallHandler([self](const MethodCall &call, MethodResult result) {
        if (call.method == QLatin1String("dragEnded") && self) {
            const Value dropped = call.arguments["dropped"];
            self->finishPendingDrag(dropped.isBool() && dropped.toBool());
        }
        result.success(Value());
    });
}

void FileActions::finishPendingDrag(bool dropped)
{
    if (m_pendingDrag)
        m_pendingDrag->finish(dropped);
}

QCoro::Task<DragOutcome> FileActions::startDragPrepared(QString stagedPath)
{
    installNativeHandler();
    auto pending = std::make_shared<PendingDrag>();
    pending->promise.start();
    pending->future = pending->promise.future();
    pending->timer = m_deps.timers->oneShot();
    std::weak_ptr<PendingDrag> weak = pending;
    connect(pending->timer.get(), &OneShotTimer::timeout, pending->timer.get(), [weak] {
        if (auto p = weak.lock())
            p->finish(false);
    });
    // A drag still waiting is replaced; it ends by its own time-out.
    m_pendingDrag = pending;

    const Value args(Value::Map{{Value("path"), Value(stagedPath)}});
    const Value reply = co_await m_channel->invokeMethod(QStringLiteral("startDrag"), args);
    const qint64 begun = reply.isInt() ? reply.toInt() : (reply.isBool() && reply.toBool() ? 1 : 0);
    if (begun == 0)
        co_return DragOutcome::failed;
    if (!pending->done)
        pending->timer->start(kDragTimeoutMs);
    QFuture<bool> ended = pending->future;
    const bool dropped = co_await ended;
    co_return dropped ? DragOutcome::dropped : DragOutcome::cancelled;
}
