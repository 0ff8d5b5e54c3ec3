/*
 * Runs the export, template and import actions of the settings pages as coroutines that share one
 * busy flag. Each action function checks for a file picker, captures what it needs and passes a
 * body to action(), which wraps it in a flow with a failure text. The body awaits the file dialog,
 * sets the activity, awaits the work and shows a message. Progress reported by the work is queued
 * to the UI thread before it touches the object. After the first await the page may be gone, so
 * the bodies use its members only behind scope.open().
 */
#include "screens/backup/backup_actions.h"

#include "data/backup_export.h"
#include "data/import_dispatch.h"
#include "data/phrase_store.h"
#include "data/xlsx_writer.h"
#include "embedder/services/file_picker.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/worker_task.h"
#include "l10n/lang.h"
#include "screens/backup/backup_texts.h"
#include "widgets/toasts.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace {

// How long messages stay, in milliseconds: kMissingMs is for an import that left something out,
// whose text is longer.
constexpr int kDoneMs = 4000;
constexpr int kMissingMs = 7000;
constexpr int kFailedMs = 3000;

QByteArray readResource(const QString &path)
{
    QFile file(path);
    // The template action calls this inside its flow, so the exception ends up as that action's
    // failure message.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

// A hidden sibling for writing the file before it replaces what is at the path.
QString partialPath(const QString &path)
{
    // For /home/u/a.xlsx this gives /home/u/.a.xlsx.partial. Staying in the same folder keeps both
    // files on one file system, which a rename needs to replace the target in one step.
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
}

const char *actionName(BackupActions::Activity action)
{
    // There is no default case, so a compiler can warn when an Activity is added without a name
    // here.
    switch (action) {
    case BackupActions::Activity::exporting:
        return "exporting a backup";
    case BackupActions::Activity::savingTemplate:
        return "saving the template";
    case BackupActions::Activity::importing:
        return "importing a file";
    case BackupActions::Activity::idle:
        break;
    }
    return "a data action";
}

// Both save actions word their reason with exportFailureText, as both fail while writing a file.
// Importing leaves the switch and uses importFailureText; idle shares that path only to make the
// switch complete.
QString failureMessage(BackupActions::Activity action, const std::exception &error)
{
    switch (action) {
    case BackupActions::Activity::exporting: {
        const QString reason = exportFailureText(error);
        return ::tr(QStringLiteral("导出失败：%1").arg(reason), QStringLiteral("Export failed: %1").arg(reason));
    }
    case BackupActions::Activity::savingTemplate: {
        const QString reason = exportFailureText(error);
        return ::tr(QStringLiteral("下载模板失败：%1").arg(reason),
                    QStringLiteral("Could not save the template: %1").arg(reason));
    }
    case BackupActions::Activity::importing:
    case BackupActions::Activity::idle:
        break;
    }
    const QString reason = importFailureText(error);
    return ::tr(QStringLiteral("导入失败：%1").arg(reason), QStringLiteral("Import failed: %1").arg(reason));
}

// An already finished task. The action functions are not coroutines themselves, only the lambdas
// in them are, so they need a task to return when there is nothing to do.
QCoro::Task<> nothing() { co_return; }
}  // namespace

// The base class reads deps.toasts before deps is moved into m_deps. When the busy flag clears,
// activity and progress are reset before busyChanged, so a listener to that signal already sees
// idle and -1. When the flag is set they stay untouched, which is why activity is still idle while
// the dialog is open.
BackupActions::BackupActions(Deps deps, QObject *parent)
    : ScreenState(deps.toasts, kDoneMs, kFailedMs, parent), m_deps(std::move(deps)), m_busy([this] {
          // An action ended: whatever it showed goes with it.
          if (!m_busy.isSet()) {
              setActivity(Activity::idle);
              setProgress(-1);
          }
          Q_EMIT busyChanged();
      })
{
    if (!m_deps.loadAsset)
        m_deps.loadAsset = readResource;
    // Deps has a default clock, but a caller can still pass null, and exportBackupAction uses the
    // clock unchecked.
    if (!m_deps.clock)
        m_deps.clock = Clock::system();
}

BackupActions::~BackupActions() = default;

void BackupActions::setActivity(Activity activity)
{
    if (m_activity == activity)
        return;
    m_activity = activity;
    Q_EMIT activityChanged();
}

void BackupActions::setProgress(qreal progress)
{
    // qFuzzyCompare works relative to the size of its values and is of no use close to 0. Adding 2
    // moves the range -1 to 1 up to 1 to 3, so 0 is compared as 2 and -1 as 1.
    if (qFuzzyCompare(m_progress + 2, progress + 2))
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

std::function<void(qint64, qint64)> BackupActions::progressReporter()
{
    QPointer<BackupActions> self(this);
    return [self](qint64 done, qint64 total) {
        // 25 of 200 gives 0.125; a total of 0 gives -1, meaning unknown. The share is not clamped,
        // so done must not exceed total.
        const qreal share = total > 0 ? qreal(done) / qreal(total) : -1;
        // Queued on qApp and not on this object, because the caller may be on a worker thread
        // while the page is deleted on the UI thread. The QPointer is tested only once the call
        // has reached the UI thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, share] {
                // A report can still be in the queue when its action ends. Dropping it while idle
                // keeps it from overwriting the -1 set by the busy callback.
                if (self && self->m_activity != Activity::idle)
                    self->setProgress(share);
            },
            Qt::QueuedConnection);
    };
}

// The captures of a coroutine lambda live in the std::function and not in the coroutine frame, so
// body has to be kept alive until its task is done. That is why it is moved into the flow.
QCoro::Task<> BackupActions::action(Activity activity, std::function<QCoro::Task<>(FlowScope &)> body)
{
    UserFlow spec;
    spec.label = QString::fromLatin1(actionName(activity));
    spec.failureMs = kFailedMs;
    spec.describe = [activity](const std::exception &error) { return failureMessage(activity, error); };
    return flowWith(std::move(spec), &m_busy, std::move(body));
}

void BackupActions::exportBackup() { launch(exportBackupAction(), QStringLiteral("exporting a backup")); }
void BackupActions::downloadTemplate() { launch(downloadTemplateAction(), QStringLiteral("saving the template")); }
void BackupActions::importBackup() { launch(importBackupAction(), QStringLiteral("importing a file")); }

// Expects a time already converted to local. The name goes down to the minute only, so two exports
// within one minute suggest the same name.
QString BackupActions::backupFileName(const QDateTime &localTime)
{
    return ::tr(QStringLiteral("常用语备份"), QStringLiteral("PhraseBackup")) + QLatin1Char('_')
        + localTime.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".zip");
}

// The first sentence always shows its three counts, even when they are 0; the other clauses appear
// only from 1 up. With 2 groups, 30 phrases, 1 duplicate and 3 missing pictures the text starts
// "Import done: 2 groups and 30 phrases added, 1 duplicates skipped, 3 pictures not found".
QString BackupActions::importResultText(const ImportResult &r)
{
    QString text = ::tr(QStringLiteral("导入完成：新增 %1 个分组、%2 条常用语，跳过 %3 条重复")
                            .arg(r.groupsAdded)
                            .arg(r.phrasesAdded)
                            .arg(r.duplicatesSkipped),
                        QStringLiteral("Import done: %1 groups and %2 phrases added, %3 duplicates skipped")
                            .arg(r.groupsAdded)
                            .arg(r.phrasesAdded)
                            .arg(r.duplicatesSkipped));
    if (r.missingImages >= 1) {
        text += ::tr(
            QStringLiteral("，%1 张图片没找到（请检查文件名，图片要和表格放在同一个压缩包里）").arg(r.missingImages),
            QStringLiteral(
                ", %1 pictures not found (check the file names; pictures must be in the same zip as the sheet)")
                .arg(r.missingImages));
    }
    if (r.rowsSkipped >= 1) {
        text += ::tr(QStringLiteral("，%1 行没有文字也没有可用的文件，已跳过").arg(r.rowsSkipped),
                     QStringLiteral(", %1 rows without text or usable files skipped").arg(r.rowsSkipped));
    }
    return text;
}

int BackupActions::importResultDuration(const ImportResult &r)
{
    // Tests the same two counts that lengthen importResultText; a new clause there needs its
    // condition here too.
    return r.missingImages >= 1 || r.rowsSkipped >= 1 ? kMissingMs : kDoneMs;
}

// The work of an action goes on when the page goes away meanwhile; only what it shows is left out
// (scope.open()).

QCoro::Task<> BackupActions::exportBackupAction()
{
    if (!m_deps.filePicker)
        return nothing();
    // The store may be deleted while the dialog is open, so it is held weakly and tested after the
    // await.
    QPointer<PhraseStore> store(m_deps.store);
    FilePicker *picker = m_deps.filePicker;
    // Worked out here and not in the body, so the name carries the time at which the action was
    // called.
    const QString name = backupFileName(m_deps.clock->now().toLocalTime());
    return action(Activity::exporting, [this, store, picker, name](FlowScope &scope) -> QCoro::Task<> {
        // Named locals: GCC 12 mishandles temporaries built inside a co_await expression.
        const QList<FileTypeGroup> types{
            {::tr(QStringLiteral("备份文件"), QStringLiteral("Backup file")), {QStringLiteral("zip")}, {}, {}}};
        QCoro::Task<std::optional<QString>> asking = picker->saveFile(name, types);
        const std::optional<QString> path = co_await std::move(asking);
        // A cancelled dialog ends the action without a message, and activity has never left idle.
        if (!path || path->isEmpty() || !store)
            co_return;
        // Stays an empty function when the page is gone: the export still runs, just without
        // reports.
        std::function<void(qint64, qint64)> progress;
        if (scope.open()) {
            setActivity(Activity::exporting);
            setProgress(0);
            progress = progressReporter();
        }
        const BackupExportTexts texts = backupExportTexts();
        // The store goes in by reference and has to live until the export ends; the check above
        // covers only the time of the dialog.
        QCoro::Task<> exporting = exportBackupToFile(*store, *path, texts, progress);
        co_await std::move(exporting);
        if (scope.open())
            toast(::tr(QStringLiteral("已导出到 %1").arg(*path), QStringLiteral("Exported to %1").arg(*path)), kDoneMs);
    });
}

QCoro::Task<> BackupActions::downloadTemplateAction()
{
    if (!m_deps.filePicker)
        return nothing();
    FilePicker *picker = m_deps.filePicker;
    return action(Activity::savingTemplate, [this, picker](FlowScope &scope) -> QCoro::Task<> {
        // Built before the dialog: the template is in the language of this moment.
        const QByteArray workbook = templateXlsx(templateTexts(), m_deps.loadAsset(zipGuideAsset()));
        const QString name = ::tr(QStringLiteral("常用语导入模板.xlsx"), QStringLiteral("PhraseTemplate.xlsx"));
        const QList<FileTypeGroup> types{{QStringLiteral("Excel"), {QStringLiteral("xlsx")}, {}, {}}};
        QCoro::Task<std::optional<QString>> asking = picker->saveFile(name, types);
        const std::optional<QString> path = co_await std::move(asking);
        if (!path || path->isEmpty())
            co_return;
        // No progress is set for the template, so it stays at -1 throughout.
        if (scope.open())
            setActivity(Activity::savingTemplate);
        const QString target = *path;
        // The worker lambda holds copies of the path and the bytes and nothing of the page, so the
        // write can finish after the page is gone.
        QCoro::Task<> write = runOnWorker([target, workbook] {
            FileStorage::ensureFolder(QFileInfo(target).absolutePath());
            FileStorage::writeFileAtomically(target, workbook, partialPath(target));
        });
        co_await std::move(write);
        if (scope.open())
            toast(
                ::tr(QStringLiteral("模板已保存到 %1").arg(target), QStringLiteral("Template saved to %1").arg(target)),
                kDoneMs);
    });
}

QCoro::Task<> BackupActions::importBackupAction()
{
    if (!m_deps.filePicker)
        return nothing();
    QPointer<PhraseStore> store(m_deps.store);
    FilePicker *picker = m_deps.filePicker;
    return action(Activity::importing, [this, store, picker](FlowScope &scope) -> QCoro::Task<> {
        const QList<FileTypeGroup> types{
            {::tr(QStringLiteral("备份、Excel、CSV 或 TXT"), QStringLiteral("Backup, Excel, CSV or TXT")),
             {QStringLiteral("zip"), QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("txt")},
             {},
             {}}};
        QCoro::Task<QStringList> asking = picker->openFiles(types, false);
        const QStringList paths = co_await std::move(asking);
        // The dialog is asked for a single file, so only the first path counts; an empty list
        // means it was cancelled.
        if (paths.isEmpty() || paths.first().isEmpty() || !store)
            co_return;
        const QString path = paths.first();
        ImportOptions options;
        options.vocabulary = importVocabulary();
        if (scope.open()) {
            setActivity(Activity::importing);
            // Unlike the export, which starts at 0, an import starts as unknown until the first
            // report with a total arrives.
            setProgress(-1);
            options.progress = progressReporter();
        }
        const QString fileName = QFileInfo(path).fileName();
        QCoro::Task<ImportResult> importing = importAnyFileFromPath(*store, fileName, path, std::move(options));
        const ImportResult result = co_await std::move(importing);
        if (scope.open())
            toast(importResultText(result), importResultDuration(result));
    });
}
