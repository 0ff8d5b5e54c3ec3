#pragma once

#include "foundation/timing.h"
#include "widgets/screen_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class FilePicker;
class PhraseStore;
class Toasts;
struct ImportResult;

// The three data actions of the settings pages: export a backup archive, save the fill-in
// template, import a file. Each asks for a place with the desktop's file dialog, does its work off
// the UI thread and reports the outcome in a transient message. One action runs at a time: while
// one runs (from the dialog on) the others do nothing and `busy` is set; `activity` and
// `progress` describe the work once the dialog has closed. A page that goes away while an action
// runs does not stop it: the work finishes, only the message is left out.
class BackupActions : public ScreenState {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Activity activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(qreal progress READ progress NOTIFY progressChanged)
public:
    enum class Activity { idle, exporting, savingTemplate, importing };
    Q_ENUM(Activity)

    struct Deps {
        PhraseStore *store = nullptr;
        FilePicker *filePicker = nullptr;
        Toasts *toasts = nullptr;
        std::shared_ptr<Clock> clock = Clock::system();
        // Reads a bundled file (the zip-guide picture); by default from the program's resources.
        std::function<QByteArray(const QString &path)> loadAsset;
    };

    explicit BackupActions(Deps deps, QObject *parent = nullptr);
    ~BackupActions() override;

    bool busy() const { return m_busy.isSet(); }
    Activity activity() const { return m_activity; }
    // The share of the work done, 0 to 1; -1 while it cannot be told (reading a file).
    qreal progress() const { return m_progress; }

    // Taps of the data rows.
    Q_INVOKABLE void exportBackup();
    Q_INVOKABLE void downloadTemplate();
    Q_INVOKABLE void importBackup();

    // The actions themselves; each completes when its message is shown and never throws.
    QCoro::Task<> exportBackupAction();
    QCoro::Task<> downloadTemplateAction();
    QCoro::Task<> importBackupAction();

    // The suggested archive name for a local time: PhraseBackup_20260203_0905.zip (in Chinese 常用语备份_…).
    static QString backupFileName(const QDateTime &localTime);
    // The message after an import and how long it stays.
    static QString importResultText(const ImportResult &result);
    static int importResultDuration(const ImportResult &result);

Q_SIGNALS:
    void busyChanged();
    void activityChanged();
    void progressChanged();

private:
    // The flow of one action: busy from the dialog on; its failure shown in the action's words.
    QCoro::Task<> action(Activity activity, std::function<QCoro::Task<>(FlowScope &)> body);
    void setActivity(Activity activity);
    void setProgress(qreal progress);
    // Reports work done from any thread.
    std::function<void(qint64, qint64)> progressReporter();

    Deps m_deps;
    BusyFlag m_busy;
    Activity m_activity = Activity::idle;
    qreal m_progress = -1;
};
