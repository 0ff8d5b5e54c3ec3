/*
 * Offers a file for sending by working on a staged copy, not on the file itself. Copy, share and
 * reveal each await ready(), which downloads a missing file, waits for the shared staging and
 * retries once without the cache; actOnStaged() then makes the platform call and the action words
 * the result. Drag goes straight to the cached staging, which the press on a drag area has already
 * started, and falls back to ready() when that yields nothing. The work runs in coroutines, so
 * they hold QPointers and check them after a wait before touching members again.
 */
#include "widgets/file_send_actions.h"
#include "foundation/logging.h"

#include "foundation/app_error.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "platform/file_staging.h"
#include "platform/share_chooser.h"
#include "widgets/dialogs.h"
#include "widgets/error_text.h"

#include <QFileInfo>
#include <QPromise>
#include <QVariant>

#include <qcoro/qcorofuture.h>

#include <cmath>

// The ids are the strings FileActionRunner::run() compares, so change both together. The labels
// are translated at the call, so a list fetched before a language change keeps its old words.
QList<FileActionSpec> fileSendSpecs()
{
    return {
        {QStringLiteral("copy"), QStringLiteral("copy"), tr(QStringLiteral("复制"), QStringLiteral("Copy"))},
        {QStringLiteral("drag"), QStringLiteral("drag"), tr(QStringLiteral("拖出去"), QStringLiteral("Drag out"))},
        {QStringLiteral("share"), QStringLiteral("share"), tr(QStringLiteral("发送"), QStringLiteral("Send"))},
        {QStringLiteral("reveal"), QStringLiteral("folder-open"),
         tr(QStringLiteral("在文件夹中显示"), QStringLiteral("Show in folder"))},
    };
}

QList<FileActionSpec> fileManageSpecs()
{
    return {
        {QStringLiteral("rename"), QStringLiteral("file-rename"), tr(QStringLiteral("改名"), QStringLiteral("Rename"))},
        {QStringLiteral("move"), QStringLiteral("file-move"), tr(QStringLiteral("移动"), QStringLiteral("Move"))},
        {QStringLiteral("delete"), QStringLiteral("delete"), tr(QStringLiteral("删除"), QStringLiteral("Delete"))},
    };
}

namespace {
// FileActionSpec is a gadget, so QML can read id, icon and label from each wrapped value.
QVariantList toVariants(const QList<FileActionSpec> &specs)
{
    QVariantList out;
    for (const FileActionSpec &spec : specs)
        out << QVariant::fromValue(spec);
    return out;
}
}  // namespace

QVariantList FileSendActions::sendSpecs() const { return toVariants(fileSendSpecs()); }
QVariantList FileSendActions::manageSpecs() const { return toVariants(fileManageSpecs()); }

// The menu may stay open for long, so the runner is tested again after the wait and a choice made
// after its destruction is dropped.
QCoro::Task<> showFileActionMenu(Dialogs *dialogs, QPointF at, QPointer<FileActionRunner> runner)
{
    QList<MenuEntry> entries;
    // MenuEntry takes the label before the icon, the reverse of FileActionSpec. Both are strings,
    // so the compiler would not notice a swap.
    for (const FileActionSpec &spec : fileSendSpecs())
        entries << MenuEntry{spec.id, spec.label, spec.icon};
    const std::optional<QString> chosen = co_await dialogs->popupMenu(at, entries);
    if (chosen && runner)
        runner->run(*chosen);
}

// ---------------------------------------------------------------------------------------------
// FileActionRunner

FileActionRunner::FileActionRunner(QObject *parent) : QObject(parent) {}

FileActionRunner::FileActionRunner(QString file, QString name, bool isImage, Toast toast, Download download,
                                   FileActions *actions, QObject *parent)
    : QObject(parent), m_file(std::move(file)), m_name(std::move(name)), m_isImage(isImage), m_toast(std::move(toast)),
      m_download(std::move(download)), m_actions(actions)
{
}

FileActionRunner::~FileActionRunner() = default;

void FileActionRunner::setFile(const QString &file)
{
    // Setting the same path again keeps the staged copy; only a real change discards it.
    if (file == m_file)
        return;
    m_file = file;
    resetStaging();
    emit fileChanged();
}

// The name is handed to prepare() along with the file, so a copy staged under the old name cannot
// be reused.
void FileActionRunner::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    resetStaging();
    emit nameChanged();
}

// Staging depends on the file and the name alone, so the cached copy stays. The flag is read when
// copying.
void FileActionRunner::setIsImage(bool isImage)
{
    if (isImage == m_isImage)
        return;
    m_isImage = isImage;
    emit isImageChanged();
}

// Throws when no FileActions was given or it has since been destroyed. Call it where the exception
// is caught: actOnStaged() and dragAsync() turn it into a failed action.
FileActions &FileActionRunner::actions() const
{
    if (!m_actions)
        throw AppError(AppError::Kind::state, QStringLiteral("no file staging"));
    return *m_actions;
}

void FileActionRunner::show(const QString &text)
{
    if (m_toast)
        m_toast(text);
    emit message(text);
}

// Forgets the copy without cancelling a staging under way, whose waiters still get its result. The
// new generation keeps that older run from clearing a cache entry made after it.
void FileActionRunner::resetStaging()
{
    m_staged.reset();
    ++m_stagingGeneration;
}

// The cached staging, started when none is cached. It yields the staged copy, or an empty path
// when the file is missing or could not be staged; a failed staging is not kept.
QFuture<QString> FileActionRunner::staging()
{
    if (m_staged)
        return *m_staged;
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    QFuture<QString> future = promise->future();
    // Cached before the work is launched, for two reasons: later callers share this run, and a
    // QCoro task runs at once up to its first suspension. With a missing file it ends inside the
    // launch and has already emptied m_staged again.
    m_staged = future;
    const quint64 generation = ++m_stagingGeneration;
    // All state comes in as parameters, which the coroutine frame copies. Captures would live in
    // the lambda object, which is gone once staging() returns while the coroutine may still be
    // suspended.
    auto run = [](QPointer<FileActionRunner> self, QPointer<FileActions> actions, QString file, QString name,
                  quint64 generation, std::shared_ptr<QPromise<QString>> promise) -> QCoro::Task<> {
        QString staged;
        if (actions && QFileInfo::exists(file)) {
            try {
                staged = co_await actions->prepare(file, name);
            } catch (const filestaging::UnsafeFolderError &e) {
                qCWarning(lcScreens, "FileActionRunner: %s", e.what());
                if (self)
                    self->m_unsafeFolder = e.folder();
            } catch (const std::exception &e) {
                qCWarning(lcScreens, "FileActionRunner: staging failed: %s", e.what());
            }
        }
        // Cleared before the promise finishes, so a caller woken by the empty result does not find
        // the failed run still cached. If run 3 fails after a file change raised the generation to
        // 4, it leaves the cache alone.
        if (staged.isEmpty() && self && self->m_stagingGeneration == generation)
            self->m_staged.reset();
        // A failure finishes the promise too, with an empty path, so the coroutines waiting on the
        // future resume instead of hanging.
        promise->addResult(staged);
        promise->finish();
    };
    launchDetached(run(QPointer<FileActionRunner>(this), m_actions, m_file, m_name, generation, promise),
                   QStringLiteral("file staging"));
    // Returns the local future, since m_staged may already be empty here.
    return future;
}

// The second attempt, used by ready() after an empty shared result. Its copy goes to the caller
// alone and is not cached, so the next action stages again. A missing file ends quietly with an
// empty path; a missing FileActions is thrown and caught here, so it gets logged.
QCoro::Task<QString> FileActionRunner::stageUncached()
{
    QPointer<FileActions> actions(m_actions);
    // Copied because setFile() or setName() may change the members while prepare() is suspended.
    const QString file = m_file;
    const QString name = m_name;
    if (!QFileInfo::exists(file))
        co_return QString();
    QPointer<FileActionRunner> self(this);
    try {
        if (!actions)
            throw AppError(AppError::Kind::state, QStringLiteral("no file staging"));
        // The await has to stay inside the try block, or a failure of prepare() would pass the
        // handlers below.
        co_return co_await actions->prepare(file, name);
    } catch (const filestaging::UnsafeFolderError &e) {
        qCWarning(lcScreens, "FileActionRunner: %s", e.what());
        if (self)
            m_unsafeFolder = e.folder();
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "FileActionRunner: staging failed: %s", e.what());
    }
    co_return QString();
}

// Yields the path of the staged copy, or an empty path when the action must stop. An action
// therefore shows no message of its own for an empty path.
QCoro::Task<QString> FileActionRunner::ready()
{
    QPointer<FileActionRunner> self(this);
    if (!QFileInfo::exists(m_file)) {
        if (m_download) {
            show(::tr(QStringLiteral("正在下载文件…"), QStringLiteral("Downloading the file…")));
            // The text is kept until the runner is known to be alive, because show() uses its
            // members.
            QString failure;
            try {
                co_await m_download();
            } catch (const FileDownloadException &e) {
                failure = e.userMessage();
            } catch (...) {
                failure = ::tr(QStringLiteral("文件下载失败，请重试"),
                               QStringLiteral("Could not download the file. Please try again"));
            }
            if (!self)
                co_return QString();
            if (!failure.isEmpty()) {
                show(failure);
                co_return QString();
            }
        }
        // Checked again for both ways of getting here: no download callback is set, or the
        // download ended without an error but left no file at m_file.
        if (!QFileInfo::exists(m_file)) {
            show(::tr(QStringLiteral("文件尚未下载到本机，请稍后重试"),
                      QStringLiteral("File is not on this device. Download it in Cloud Space and try again.")));
            co_return QString();
        }
    }
    // The limit is 200 × 1,048,576 bytes, or 200 MiB; a file of exactly that size gets no notice.
    if (QFileInfo(m_file).size() > kLargeFileBytes)
        show(::tr(QStringLiteral("文件较大，正在准备，可能需要一点时间"),
                  QStringLiteral("This is a large file. Preparing it may take a moment")));
    // Drops a refusal noted by an earlier attempt, which would otherwise be reported for this one.
    m_unsafeFolder.clear();
    QFuture<QString> cached = staging();
    QString staged = co_await cached;
    if (!self)
        co_return QString();
    if (staged.isEmpty())
        staged = co_await stageUncached();
    // A refused folder is said; any other staging failure ends the action silently.
    if (self && staged.isEmpty() && !m_unsafeFolder.isEmpty())
        show(unsafeFolderMessage(m_unsafeFolder));
    co_return staged;
}

namespace {

// How one action on the staged copy went: not run (the file was not ready, or the runner went away
// meanwhile), the host's answer, or failed (logged).
enum class StagedAction { notRun, done, refused, failed };

// Waits for the staged path, then runs the action on it. Any result other than notRun means the
// runner was alive on return, so callers may use their members after checking for it.
QCoro::Task<StagedAction> actOnStaged(QPointer<FileActionRunner> runner, QCoro::Task<QString> staging,
                                      std::function<QCoro::Task<bool>(QString)> action, const char *name)
{
    const QString staged = co_await staging;
    if (!runner || staged.isEmpty())
        co_return StagedAction::notRun;
    StagedAction end = StagedAction::failed;
    try {
        // The action is called inside the try block because actions() can throw before there is a
        // task to await. The preset value `failed` then stands.
        QCoro::Task<bool> acting = action(staged);
        end = (co_await acting) ? StagedAction::done : StagedAction::refused;
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "FileActionRunner: %s failed: %s", name, e.what());
    }
    co_return runner ? end : StagedAction::notRun;
}

}  // namespace

QCoro::Task<> FileActionRunner::copyAsync()
{
    QCoro::Task<QString> staging = ready();
    // Capturing `this` relies on actOnStaged(), which tests the runner right before it calls the
    // action.
    std::function<QCoro::Task<bool>(QString)> copy = [this](QString staged) {
        return actions().copyPrepared(staged, m_isImage);
    };
    QCoro::Task<StagedAction> copying = actOnStaged(this, std::move(staging), std::move(copy), "copy");
    const StagedAction end = co_await copying;
    // Must come before any show(), as the runner may no longer exist.
    if (end == StagedAction::notRun)
        co_return;
    if (end == StagedAction::done)
        show(::tr(QStringLiteral("已复制，可在微信等聊天窗口粘贴发送"),
                  QStringLiteral("Copied. Paste it into WeChat or another chat window to send")));
    else
        show(::tr(QStringLiteral("复制失败，请重试"), QStringLiteral("Could not copy. Please try again")));
}

QCoro::Task<> FileActionRunner::shareAsync()
{
    QCoro::Task<QString> staging = ready();
    std::function<QCoro::Task<bool>(QString)> share = [this](QString staged) {
        return actions().sharePrepared(staged, m_name);
    };
    QCoro::Task<StagedAction> sharing = actOnStaged(this, std::move(staging), std::move(share), "share");
    // A share sheet the user dismissed is no failure.
    if (co_await sharing == StagedAction::failed)
        show(::tr(QStringLiteral("无法发送，请重试"), QStringLiteral("Could not share. Please try again.")));
}

QCoro::Task<> FileActionRunner::revealAsync()
{
    QCoro::Task<QString> staging = ready();
    std::function<QCoro::Task<bool>(QString)> reveal = [this](QString staged) {
        return actions().revealPrepared(staged);
    };
    QCoro::Task<StagedAction> revealing = actOnStaged(this, std::move(staging), std::move(reveal), "reveal");
    const StagedAction end = co_await revealing;
    // Unlike in shareAsync(), a refusal by the host is reported like a failure.
    if (end == StagedAction::refused || end == StagedAction::failed)
        show(::tr(QStringLiteral("无法打开所在位置"), QStringLiteral("Could not open the location")));
}

// Needs a staged copy while the button is still held, so it awaits only the shared staging at
// first. If that is empty, the file is prepared for a second drag and this one ends with no
// outcome.
QCoro::Task<std::optional<DragOutcome>> FileActionRunner::dragAsync()
{
    QPointer<FileActionRunner> self(this);
    QFuture<QString> cached = staging();
    const QString staged = co_await cached;
    if (!self)
        co_return std::nullopt;
    if (staged.isEmpty()) {
        // Not ready: bring it onto the device and stage it now; the drag gesture is over by then.
        const QString prepared = co_await ready();
        if (self && !prepared.isEmpty())
            show(::tr(QStringLiteral("文件已准备好，请再拖一次"),
                      QStringLiteral("The file is ready. Please drag it again")));
        co_return std::nullopt;
    }
    std::optional<DragOutcome> outcome;
    try {
        outcome = co_await actions().startDragPrepared(staged);
    } catch (const std::exception &e) {
        qCWarning(lcScreens, "FileActionRunner: drag failed: %s", e.what());
    }
    // The drag did take place, so its outcome is still returned; only the messages need the
    // runner.
    if (!self)
        co_return outcome;
    if (!outcome)
        show(::tr(QStringLiteral("无法拖出，请改用“复制”或“发送”"),
                  QStringLiteral("Could not drag it out. Use Copy or Send instead")));
    else if (*outcome == DragOutcome::failed)
        show(::tr(QStringLiteral("没能拖出，请按住再拖一次，或改用“复制”“发送”"),
                  QStringLiteral("Could not drag it out. Press and drag again, or use Copy or Send")));
    co_return outcome;
}

void FileActionRunner::copy() { launchDetached(copyAsync(), QStringLiteral("file copy")); }
void FileActionRunner::share() { launchDetached(shareAsync(), QStringLiteral("file share")); }
void FileActionRunner::reveal() { launchDetached(revealAsync(), QStringLiteral("file reveal")); }
void FileActionRunner::drag() { launchDetached(dragAsync(), QStringLiteral("file drag")); }

void FileActionRunner::dragHint()
{
    show(::tr(QStringLiteral("按住这里，拖到微信、桌面或文件夹"),
              QStringLiteral("Press and drag this to WeChat, the desktop or a folder")));
}

// The future can be dropped because m_staged keeps it for the next action. Repeated calls reuse
// it, while a failed staging is tried again.
void FileActionRunner::warmUp() { staging(); }

// Unknown ids, including those of the manage actions, do nothing.
void FileActionRunner::run(const QString &actionId)
{
    if (actionId == QLatin1String("copy"))
        copy();
    else if (actionId == QLatin1String("drag"))
        dragHint();
    else if (actionId == QLatin1String("share"))
        share();
    else if (actionId == QLatin1String("reveal"))
        reveal();
}

// ---------------------------------------------------------------------------------------------
// FileDragSourceState

void FileDragSourceState::setRunner(FileActionRunner *runner)
{
    if (runner == m_runner)
        return;
    m_runner = runner;
    emit runnerChanged();
}

// armed is derived from the origin, so the signal is sent only when an origin appears or
// disappears, not when one point replaces another.
void FileDragSourceState::setOrigin(std::optional<QPointF> origin)
{
    const bool was = m_origin.has_value();
    m_origin = origin;
    if (was != m_origin.has_value())
        emit armedChanged();
}

void FileDragSourceState::press(qreal x, qreal y, int buttons)
{
    // An exact comparison: left and right held together give 1 | 2 = 3, which is not 1, so the
    // press is ignored.
    if (buttons != int(Qt::LeftButton))
        return;
    setOrigin(QPointF(x, y));
    // The only place that ends the dragging state. It outlasts the drag itself so that tap() can
    // tell a finished drag from a plain click.
    if (m_dragging) {
        m_dragging = false;
        emit draggingChanged();
    }
    if (m_runner)
        m_runner->warmUp();
}

void FileDragSourceState::move(qreal x, qreal y)
{
    if (!m_origin || m_dragging)
        return;
    const QPointF delta = QPointF(x, y) - *m_origin;
    // From a press at (10, 10), a move to (14, 14) covers about 5.7 and starts nothing; (15, 14)
    // covers about 6.4 and starts the drag.
    if (std::hypot(delta.x(), delta.y()) <= kThreshold)
        return;
    m_dragging = true;
    emit draggingChanged();
    if (!m_runner)
        return;
    const quint64 generation = ++m_dragGeneration;
    auto run = [](QPointer<FileDragSourceState> self, QPointer<FileActionRunner> runner,
                  quint64 generation) -> QCoro::Task<> {
        std::optional<DragOutcome> outcome;
        if (runner)
            outcome = co_await runner->dragAsync();
        if (!self)
            co_return;
        // A drag that ends after a later one has begun must not clear the later one's origin. Its
        // dragFinished is still sent.
        if (self->m_dragGeneration == generation)
            self->setOrigin(std::nullopt);
        emit self->dragFinished(outcome ? int(*outcome) : -1);
    };
    launchDetached(run(QPointer<FileDragSourceState>(this), m_runner, generation), QStringLiteral("file drag"));
}

// Disarms only; dragging stays set for the tap that may follow.
void FileDragSourceState::release() { setOrigin(std::nullopt); }

void FileDragSourceState::tap()
{
    if (m_dragging)
        return;
    if (m_onHint)
        m_onHint();
    emit hintRequested();
}
