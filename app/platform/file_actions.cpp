/*
 * Stages files under the names users see and hands the copies to the host or the share sheet.
 * prepare() merges equal requests through m_inflight and runs prepareNow(), which finds the send
 * folder, clears old entries once and copies on a worker thread. The resulting path then goes to
 * one of the calls ending in Prepared. A drag has two halves: the reply to "startDrag" says
 * whether it began, and its end arrives later as a "dragEnded" call or a time-out, both of which
 * complete the PendingDrag.
 */
#include "platform/file_actions.h"
#include "foundation/logging.h"

#include "embedder/method_channel.h"
#include "embedder/service_registry.h"
#include "embedder/services/share_sheet.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "platform/file_staging.h"

#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {
const QString kChannel = QStringLiteral("quipnest/clipboard");

QString fallbackSendFolder()
{
    try {
        return privateTempDir() + QStringLiteral("/quipstow_send");
    } catch (const std::exception &) {
        return userCacheDir() + QStringLiteral("/Quipstow/tmp/quipstow_send");
    }
}

// The staging job's answer: a path, or the failure to raise on the UI thread.
struct StageResult {
    QString path;
    std::exception_ptr error;
};

// Runs on a worker thread. The exception travels back as a value, so that prepareNow() can rethrow
// it with its original type.
StageResult stageNow(const QString &source, const QString &root, const QString &subName, const QString &fileName)
{
    try {
        return {filestaging::stage(source, root, subName, fileName), {}};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

[[noreturn]] void throwEnded() { throw AppError(AppError::Kind::state, QStringLiteral("file staging has ended")); }
}  // namespace

// One drag waiting for its end. The host's message, the time-out and the destructor can each call
// finish(); the first one decides the result, and done stops the others from completing the
// promise again.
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
    // Releases a startDragPrepared() that is still waiting, which then reports a cancelled drag
    // and touches no member afterwards.
    if (m_pendingDrag)
        m_pendingDrag->finish(false);
}

QString FileActions::dirKey(const QString &path)
{
    // The multiplication is meant to wrap at 64 bits. The path "a" gives af63dc4c8601ec8c, and
    // shorter values are padded with zeros. Staging and forgetCopies() must compute the same key,
    // so a changed formula would leave folders staged earlier out of reach of forgetCopies().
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
    // The name becomes the last part of a path, so a separator in it would point into another
    // folder: "a/b.txt" is staged as "a_b.txt".
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QFileInfo(sourcePath).fileName();
    return name;
}

QCoro::Task<QString> FileActions::sendFolder()
{
    // Copies: GCC 12 moves a member named in co_return out of the object.
    if (!m_root.isEmpty())
        co_return QString(m_root);
    QPointer<FileActions> self(this);
    QString root;
    try {
        const Value reply = co_await m_channel->invokeMethod(QStringLiteral("sendDir"), Value());
        if (reply.isString())
            root = reply.toString();
    } catch (const std::exception &e) {
        qCWarning(lcPlatform, "FileActions: the host named no send folder (%s)", e.what());
    }
    if (!self)
        throwEnded();
    if (root.isEmpty())
        root = fallbackSendFolder();
    // Calls that overlap before the folder is known each ask the host. The first to get here sets
    // the folder and the others return that same one.
    if (m_root.isEmpty())
        m_root = root;
    co_return QString(m_root);
}

QCoro::Task<QString> FileActions::prepare(QString source, QString displayName)
{
    // The NUL between the parts keeps pairs apart that would otherwise join to the same text, such
    // as "ab" with "c" and "a" with "bc".
    const QString key = source + QChar(0) + displayName;
    QFuture<QString> future = m_inflight.value(key);
    if (!m_inflight.contains(key)) {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        future = promise->future();
        // Entered before the job starts, so that the job's own removal of the key comes afterwards
        // even if it ends without suspending.
        m_inflight.insert(key, future);
        // Everything is passed as a parameter because a coroutine keeps its parameters in its
        // frame, while captures would die with the lambda object when prepare() ends.
        auto run = [](QPointer<FileActions> self, QString key, QString source, QString name,
                      std::shared_ptr<QPromise<QString>> promise) -> QCoro::Task<> {
            std::exception_ptr error;
            QString path;
            try {
                path = co_await self->prepareNow(source, name);
            } catch (...) {
                error = std::current_exception();
            }
            // Removed before the promise finishes: a caller that wakes up and asks again starts a
            // new job, so a failure is not handed out a second time.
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
        throwEnded();
    if (!m_cleanupDone) {
        // Marked first: the clean-up runs once per process even when it fails.
        m_cleanupDone = true;
        // Entries last changed more than 24 hours ago are removed. The deletion is awaited, so
        // this call's own copy does not start while it is still running.
        const qint64 cutoff = m_deps.clock->nowMs() - kMaxAgeMs;
        QFuture<void> cleaning = QtConcurrent::run(filestaging::cleanOld, root, cutoff);
        co_await cleaning;
        if (!self)
            throwEnded();
    }
    // The sub-folder comes from the source path, so /a/x.pdf and /b/x.pdf can both be staged as
    // "x.pdf" without replacing each other.
    QFuture<StageResult> staging =
        QtConcurrent::run(stageNow, source, root, dirKey(source), stagedFileName(displayName, source));
    const StageResult result = co_await staging;
    if (result.error)
        std::rethrow_exception(result.error);
    co_return result.path;
}

QCoro::Task<> FileActions::forgetCopies(QString source)
{
    try {
        const QString root = co_await sendFolder();
        QFuture<void> removing = QtConcurrent::run(filestaging::forget, root, dirKey(source));
        co_await removing;
    } catch (const std::exception &e) {
        qCWarning(lcPlatform, "FileActions: staged copies of a file could not be removed (%s)", e.what());
    }
}

QCoro::Task<bool> FileActions::copyPrepared(QString stagedPath, bool isImage)
{
    const Value args(Value::Map{{Value("path"), Value(stagedPath)}, {Value("isImage"), Value(isImage)}});
    const Value reply = co_await m_channel->invokeMethod(QStringLiteral("copyFile"), args);
    // A reply of another type counts as a refusal.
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
        throw AppError(AppError::Kind::platform, QStringLiteral("no share sheet is available"));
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
            // A missing or non-boolean "dropped" counts as a drag that ended without a drop.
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
    // The timer belongs to the pending drag and holds this lambda; a strong pointer here would
    // form a cycle and keep both alive.
    std::weak_ptr<PendingDrag> weak = pending;
    connect(pending->timer.get(), &OneShotTimer::timeout, pending->timer.get(), [weak] {
        if (auto p = weak.lock())
            p->finish(false);
    });
    // A drag still waiting is replaced; it ends by its own time-out.
    m_pendingDrag = pending;

    // The drag is registered before the host is asked, because "dragEnded" may arrive ahead of the
    // reply to "startDrag".
    const Value args(Value::Map{{Value("path"), Value(stagedPath)}});
    const Value reply = co_await m_channel->invokeMethod(QStringLiteral("startDrag"), args);
    // An integer reply other than 0 means the drag began, as does true; false, 0 and any other
    // type mean it did not.
    const qint64 begun = reply.isInt() ? reply.toInt() : (reply.isBool() && reply.toBool() ? 1 : 0);
    if (begun == 0)
        co_return DragOutcome::failed;
    // If the end has already arrived, the timer must stay off. Otherwise the time-out counts from
    // the reply, not from the request.
    if (!pending->done)
        pending->timer->start(kDragTimeoutMs);
    QFuture<bool> ended = pending->future;
    const bool dropped = co_await ended;
    co_return dropped ? DragOutcome::dropped : DragOutcome::cancelled;
}
