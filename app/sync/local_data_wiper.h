#pragma once

#include "foundation/app_error.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LibraryStore;
class PhraseStore;

// A sync state file survived its deletion; the wipe stopped before touching the user's data.
class LocalWipeFailed : public AppError {
public:
    LocalWipeFailed() : AppError(Kind::storage, QStringLiteral("could not clear sync state")) {}
};

// The wipe ran through, but some things remained; failures() names them.
class LocalWipeIncomplete : public AppError {
public:
    explicit LocalWipeIncomplete(QStringList failures)
        : AppError(Kind::storage, QStringLiteral("local data wipe incomplete: %1").arg(failures.size())),
          m_failures(std::move(failures))
    {
    }
    const QStringList &failures() const { return m_failures; }

private:
    QStringList m_failures;
};

// Raised inside the sync engine to stop its own work when a wipe began or the sign-in changed;
// the engine handles it itself.
class LocalWipeInProgress : public AppError {
public:
    LocalWipeInProgress() : AppError(Kind::state, QStringLiteral("local data wipe in progress")) {}
};

// What the wipe needs of the sync engine, in the order it calls them.
class LocalWipeHooks {
public:
    virtual ~LocalWipeHooks() = default;
    // Stops automatic and running sync (waiting for what runs); the sign-in token or none.
    virtual QCoro::Task<std::optional<QString>> beginLocalWipe() = 0;
    // Forgets the sign-in and the sync state in memory; writes and notifies nothing.
    virtual void forgetLocalSession() = 0;
    // Sync may run again; notifies.
    virtual void endLocalWipe() = 0;
    // Ends the session at the service; failures are ignored.
    virtual QCoro::Task<> revokeSession(QString token) = 0;
    // The library stores the engine synchronises.
    virtual QList<LibraryStore *> wipeLibraryStores() const = 0;
};

// The places the wipe clears.
struct LocalDataTargets {
    QString supportDirectory;      // the application-support folder
    QStringList extraDirectories;  // folders whose entries are deleted one by one (none here)

    // The application-support folder and no extra folders.
    static QCoro::Task<LocalDataTargets> forThisDevice();
};

// Clears everything this device keeps: it stops sync, records that a wipe is under way, forgets
// the sign-in, deletes the sync state files, blocks the first-run samples, deletes the data files
// and folders and every other file of the data folder but the settings (kSettingsFiles), empties
// the clipboard history, the phrase store and the libraries, drops decoded pictures, and then
// checks that nothing is left. The token is revoked at the service only after a wipe that got
// through.
//
// The record ("local_wipe_pending.json", written before anything is deleted, removed when the wipe
// ends) makes a wipe that the process did not live through finish at the next start, before
// anything reads the data (finishInterruptedWipe): a half-done wipe never opens as a library
// without its sync state, which a sign-in to another account would upload.
//
// One wipe at a time: a call while one runs shares it. It completes when everything was cleared;
// fails with LocalWipeFailed when the wipe could not be recorded or a sync state file could not be
// deleted (nothing of the user's data was touched then), with LocalWipeIncomplete naming what
// remained, or with the failure of a step that nothing catches.
class LocalDataWiper : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<QCoro::Task<LocalDataTargets>()> targets;  // default: forThisDevice
        // Empties the clipboard history and yields how many records are left. Default: none kept.
        std::function<QCoro::Task<int>()> clearClipboard;
        std::function<void()> clearImageCache;          // decoded pictures in memory
        std::function<QCoro::Task<>()> refreshOverlay;  // the floating window (none here)
    };

    LocalDataWiper(QList<LibraryStore *> libraryStores, PhraseStore *phraseStore, LocalWipeHooks *sync, Options options,
                   QObject *parent = nullptr);

    QCoro::Task<> wipe();
    bool running() const { return bool(m_running); }

    // At start, before anything reads the data folder: when a wipe was under way as the program
    // last ended, its files are cleared now (the sync state first; the samples blocked when the
    // wipe had a sync engine). True when one was found; the caller then forgets the stored session
    // token. A sync state file that cannot be deleted leaves the rest for the next start.
    static bool finishInterruptedWipe(const QString &supportDirectory);

    static inline const QStringList kSyncStateFiles{QStringLiteral("sync_state.json"), QStringLiteral("sync_time.json"),
                                                    QStringLiteral("library_sync_state.json")};
    // The stores write their empty files again (the clipboard history when its clearing is given).
    static inline const QStringList kDataFiles{QStringLiteral("phrases.json"), QStringLiteral("image_library.json"),
                                               QStringLiteral("doc_library.json"), QStringLiteral("last_group.txt"),
                                               QStringLiteral("desktop_clipboard.json")};
    static inline const QStringList kFolders{QStringLiteral("images"), QStringLiteral("image_library"),
                                             QStringLiteral("doc_library"), QStringLiteral("sync_dropped_backup")};
    // The record of a wipe under way.
    static inline const QString kWipeRecord = QStringLiteral("local_wipe_pending.json");
    // What stays in the data folder: settings of this installation that hold nothing of the
    // user's content, the sample gate, and the running program's single-instance lock and socket.
    // Everything else goes (set-aside "*.corrupt-*" copies, the clipboard history, files of
    // features that come later).
    static inline const QStringList kSettingsFiles{
        QStringLiteral("language.txt"),          QStringLiteral("desktop_hotkey.json"),
        QStringLiteral("desktop_window.json"),   QStringLiteral("setup_seen.json"),
        QStringLiteral("app-update.json"),       QStringLiteral("overlay_settings.json"),
        QStringLiteral("bubble_style.json"),     QStringLiteral("sample_seed_blocked.json"),
        QStringLiteral("quipstow.lock"),         QStringLiteral("quipstow.lock.rmlock"),
        QStringLiteral("quipstow.sock")};

    // A group name the app gives by itself: "默认", "default" in any case, or the current
    // language's text of that pair.
    static bool isPlaceholderGroupName(const QString &name);
    // Whether the JSON file still holds something the user made (see the wipe's check).
    static bool holdsData(const QString &path);

private:
    struct Run;
    QCoro::Task<> runWipe(std::shared_ptr<Run> run);
    QCoro::Task<> doWipe();
    QStringList verify(const LocalDataTargets &targets, const QStringList &extraEntries) const;
    // The file steps, shared with finishInterruptedWipe.
    static void writeRecord(const QString &dir, bool blockSamples);
    static void deleteSyncState(const QString &dir);
    static bool syncStateRemains(const QString &dir);
    static void deleteDataFiles(const QString &dir);
    static QStringList otherEntries(const QString &dir);

    QList<LibraryStore *> m_libraryStores;
    PhraseStore *m_phraseStore;
    LocalWipeHooks *m_sync;
    Options m_options;
    std::shared_ptr<Run> m_running;
};
