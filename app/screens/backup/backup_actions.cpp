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

Q_LOGGING_CATEGORY(lcBackup, "quipstow.backup")

namespace {

constexpr int kDoneMs = 4000;
constexpr int kMissingMs = 7000;
constexpr int kFailedMs = 3000;

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1").arg(path));
    return file.readAll();
}

// A hidden sibling for writing the file before it replaces what is at the path.
QString partialPath(const QString &path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".partial");
}

}  // namespace

// Marks the actions busy for the life of one action and clears everything when it ends, as long
// as the actions still exist.
class BackupActions::Run {
public:
    explicit Run(BackupActions *owner) : m_owner(owner)
    {
        owner->m_busy = true;
        Q_EMIT owner->busyChanged();
    }
    ~Run()
    {
        if (!m_owner)
            return;
        m_owner->setActivity(Activity::idle);
        m_owner->setProgress(-1);
        m_owner->m_busy = false;
        Q_EMIT m_owner->busyChanged();
    }
    BackupActions *owner() const { return m_owner; }

    // Logs a failure of the action and shows its message while the actions still exist.
    void failed(Activity action, const std::exception &error) const
    {
        qCWarning(lcBackup, "%s failed: %s", actionName(action), error.what());
        if (m_owner)
            m_owner->toast(failureMessage(action, action == Activity::importing ? importFailureText(error)
                                                                                 : exportFailureText(error)),
                           kFailedMs);
    }

private:
    static const char *actionName(Activity action)
    {
        switch (action) {
        case Activity::exporting:
            return "export";
        case Activity::savingTemplate:
            return "saving the template";
        case Activity::importing:
            return "import";
        case Activity::idle:
            break;
        }
        return "action";
    }
    static QString failureMessage(Activity action, const QString &reason)
    {
        switch (action) {
        case Activity::exporting:
            return ::tr(QStringLiteral("导出失败：%1").arg(reason), QStringLiteral("Export failed: %1").arg(reason));
        case Activity::savingTemplate:
            return ::tr(QStringLiteral("下载模板失败：%1").arg(reason),
                        QStringLiteral("Could not save the template: %1").arg(reason));
        case Activity::importing:
        case Activity::idle:
            break;
        }
        return ::tr(QStringLiteral("导入失败：%1").arg(reason), QStringLiteral("Import failed: %1").arg(reason));
    }

    QPointer<BackupActions> m_owner;
};

BackupActions::BackupActions(Deps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    if (!m_deps.loadAsset)
        m_deps.loadAsset = readResource;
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
    if (qFuzzyCompare(m_progress + 2, progress + 2))
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

std::function<void(qint64, qint64)> BackupActions::progressReporter()
{
    QPointer<BackupActions> self(this);
    return [self](qint64 done, qint64 total) {
        const qreal share = total > 0 ? qreal(done) / qreal(total) : -1;
        QMetaObject::invokeMethod(
            qApp,
            [self, share] {
                if (self && self->m_activity != Activity::idle)
                    self->setProgress(share);
            },
            Qt::QueuedConnection);
    };
}

void BackupActions::toast(const QString &text, int milliseconds)
{
    if (m_deps.toasts)
        m_deps.toasts->show(text, milliseconds);
}

void BackupActions::exportBackup() { launchDetached(exportBackupAction(), QStringLiteral("exporting a backup")); }
void BackupActions::downloadTemplate()
{
    launchDetached(downloadTemplateAction(), QStringLiteral("saving the template"));
}
void BackupActions::importBackup() { launchDetached(importBackupAction(), QStringLiteral("importing a file")); }

QString BackupActions::backupFileName(const QDateTime &localTime)
{
    return ::tr(QStringLiteral("常用语备份"), QStringLiteral("PhraseBackup")) + QLatin1Char('_')
        + localTime.toString(QStringLiteral("yyyyMMdd_HHmm")) + QStringLiteral(".zip");
}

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
    return r.missingImages >= 1 || r.rowsSkipped >= 1 ? kMissingMs : kDoneMs;
}

QCoro::Task<> BackupActions::exportBackupAction()
{
    if (m_busy || !m_deps.filePicker)
        co_return;
    Run run(this);
    QPointer<PhraseStore> store(m_deps.store);
    FilePicker *picker = m_deps.filePicker;
    try {
        const QString name = backupFileName(m_deps.clock->now().toLocalTime());
        // Named locals: GCC 12 mishandles temporaries built inside a co_await expression.
        const QList<FileTypeGroup> types{
            {::tr(QStringLiteral("备份文件"), QStringLiteral("Backup file")), {QStringLiteral("zip")}, {}, {}}};
        const std::optional<QString> path = co_await picker->saveFile(name, types);
        if (!path || path->isEmpty() || !store)
            co_return;
        std::function<void(qint64, qint64)> progress;
        if (BackupActions *self = run.owner()) {
            self->setActivity(Activity::exporting);
            self->setProgress(0);
            progress = self->progressReporter();
        }
        const BackupExportTexts texts = backupExportTexts();
        co_await exportBackupToFile(*store, *path, texts, progress);
        if (BackupActions *self = run.owner())
            self->toast(::tr(QStringLiteral("已导出到 %1").arg(*path), QStringLiteral("Exported to %1").arg(*path)),
                        kDoneMs);
    } catch (const std::exception &e) {
        run.failed(Activity::exporting, e);
    }
}

QCoro::Task<> BackupActions::downloadTemplateAction()
{
    if (m_busy || !m_deps.filePicker)
        co_return;
    Run run(this);
    FilePicker *picker = m_deps.filePicker;
    try {
        // Built before the dialog: the template is in the language of this moment.
        const QByteArray workbook = templateXlsx(templateTexts(), m_deps.loadAsset(zipGuideAsset()));
        const QString name = ::tr(QStringLiteral("常用语导入模板.xlsx"), QStringLiteral("PhraseTemplate.xlsx"));
        const QList<FileTypeGroup> types{{QStringLiteral("Excel"), {QStringLiteral("xlsx")}, {}, {}}};
        const std::optional<QString> path = co_await picker->saveFile(name, types);
        if (!path || path->isEmpty())
            co_return;
        if (BackupActions *self = run.owner())
            self->setActivity(Activity::savingTemplate);
        const QString target = *path;
        QCoro::Task<> write = runOnWorker([target, workbook] {
            FileStorage::ensureFolder(QFileInfo(target).absolutePath());
            FileStorage::writeFileAtomically(target, workbook, partialPath(target));
        });
        co_await std::move(write);
        if (BackupActions *self = run.owner())
            self->toast(
                ::tr(QStringLiteral("模板已保存到 %1").arg(target), QStringLiteral("Template saved to %1").arg(target)),
                kDoneMs);
    } catch (const std::exception &e) {
        run.failed(Activity::savingTemplate, e);
    }
}

QCoro::Task<> BackupActions::importBackupAction()
{
    if (m_busy || !m_deps.filePicker)
        co_return;
    Run run(this);
    QPointer<PhraseStore> store(m_deps.store);
    FilePicker *picker = m_deps.filePicker;
    try {
        const QList<FileTypeGroup> types{
            {::tr(QStringLiteral("备份、Excel、CSV 或 TXT"), QStringLiteral("Backup, Excel, CSV or TXT")),
             {QStringLiteral("zip"), QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("txt")},
             {},
             {}}};
        const QStringList paths = co_await picker->openFiles(types, false);
        if (paths.isEmpty() || paths.first().isEmpty() || !store)
            co_return;
        const QString path = paths.first();
        ImportOptions options;
        options.vocabulary = importVocabulary();
        if (BackupActions *self = run.owner()) {
            self->setActivity(Activity::importing);
            self->setProgress(-1);
            options.progress = self->progressReporter();
        }
        const QString fileName = QFileInfo(path).fileName();
        const ImportResult result = co_await importAnyFileFromPath(*store, fileName, path, std::move(options));
        if (BackupActions *self = run.owner())
            self->toast(importResultText(result), importResultDuration(result));
    } catch (const std::exception &e) {
        run.failed(Activity::importing, e);
    }
}
