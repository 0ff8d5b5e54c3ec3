/*
 * Empties the app's data folder, its extra folders and the stores in memory, and checks afterwards
 * what is left. wipe joins a run already under way or launches runWipe, which wraps the steps of
 * doWipe and reports their end to everyone waiting. The order matters: a record file is written
 * first, the sync state goes next, and other data is touched only once that state is gone. If the
 * program ends in between, the record remains and finishInterruptedWipe repeats the file steps
 * from it. The stores are emptied after the files, since they write empty files again, and verify
 * then judges the result.
 */
#include "sync/local_data_wiper.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"
#include "foundation/app_paths.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "l10n/lang.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

using Json = nlohmann::ordered_json;

// One wipe under way. Callers of wipe share its completion, and runWipe compares the pointer to
// clear only its own entry in m_running.
struct LocalDataWiper::Run {
    std::shared_ptr<SharedCompletion> done = std::make_shared<SharedCompletion>();
};

namespace {

// Something at the path, a dangling link included.
bool present(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when the target is gone, so the link itself has to be
    // asked for separately.
    return info.exists() || info.isSymLink();
}

void removeFile(const QString &path)
{
    // A path with nothing there is no failure. A failed removal is only logged; callers that
    // depend on the result look at the disk again, through syncStateRemains or verify.
    if (present(path) && !QFile::remove(path))
        qCWarning(lcSync, "Wipe: could not delete %s", qPrintable(path));
}

// The entries of a folder, links not followed; none for a missing folder or a failed listing.
QStringList entriesOf(const QString &folder)
{
    const QFileInfo info(folder);
    // isDir() is also true for a link to a folder. Listing through it would hand entries from
    // outside the folder to the deletion.
    if (!info.isDir() || info.isSymLink())
        return {};
    QStringList out;
    const QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        out.append(dir.filePath(name));
    return out;
}

bool missingOrEmpty(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return true;
    // A file, a link or an unreadable folder counts as not empty: listing an unreadable folder
    // would give no names and pass for empty.
    if (!info.isDir() || info.isSymLink() || !info.isReadable())
        return false;
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

QString textForm(const Json *value)
{
    // A missing name becomes the text "null" and a number 5 becomes "5". Neither is a placeholder
    // name, so holdsData takes such a group for data.
    if (!value)
        return QStringLiteral("null");
    return value->is_string() ? jsonreading::text(*value) : QString::fromStdString(value->dump());
}

QString inFolder(const QString &dir, const QString &name) { return dir + QLatin1Char('/') + name; }

// A name the wipe's own steps handle (each file with its ".tmp" sibling), or that stays.
bool handledOrKept(const QString &name)
{
    // Files are matched without the suffix, so "a.json.tmp" is treated like "a.json". Folders and
    // the wipe record are compared by their full name.
    const QString base = name.endsWith(QStringLiteral(".tmp")) ? name.chopped(4) : name;
    return LocalDataWiper::kSyncStateFiles.contains(base) || LocalDataWiper::kDataFiles.contains(base)
        || LocalDataWiper::kFolders.contains(name) || LocalDataWiper::kSettingsFiles.contains(base)
        || name == LocalDataWiper::kWipeRecord;
}

}  // namespace

void LocalDataWiper::writeRecord(const QString &dir, bool blockSamples)
{
    Json record = Json::object();
    // finishInterruptedWipe reads this back to know whether the interrupted wipe was one that also
    // blocks the samples.
    record["blockSamples"] = blockSamples;
    FileStorage::writeFileNow(inFolder(dir, kWipeRecord), QByteArray::fromStdString(record.dump()));
}

void LocalDataWiper::deleteSyncState(const QString &dir)
{
    for (const QString &name : kSyncStateFiles) {
        removeFile(inFolder(dir, name));
        removeFile(inFolder(dir, name + QStringLiteral(".tmp")));
    }
}

bool LocalDataWiper::syncStateRemains(const QString &dir)
{
    // Looks at the disk because removeFile does not report a failure to its caller.
    return std::any_of(kSyncStateFiles.begin(), kSyncStateFiles.end(),
                       [&dir](const QString &name) { return present(inFolder(dir, name)); });
}

// What the named steps do not cover, read from the folder at the time of the call. deleteDataFiles
// uses it to delete and verify uses it again to find what survived.
QStringList LocalDataWiper::otherEntries(const QString &dir)
{
    QStringList out;
    for (const QString &path : entriesOf(dir)) {
        if (!handledOrKept(QFileInfo(path).fileName()))
            out.append(path);
    }
    return out;
}

void LocalDataWiper::deleteDataFiles(const QString &dir)
{
    for (const QString &name : kDataFiles) {
        removeFile(inFolder(dir, name));
        removeFile(inFolder(dir, name + QStringLiteral(".tmp")));
    }
    for (const QString &name : kFolders) {
        const QString path = inFolder(dir, name);
        if (present(path) && !removeTreeNoFollow(path))
            qCWarning(lcSync, "Wipe: could not delete all of %s", qPrintable(path));
    }
    // Everything else but the settings: copies set aside, the clipboard history, ...
    for (const QString &path : otherEntries(dir)) {
        if (!removeTreeNoFollow(path))
            qCWarning(lcSync, "Wipe: could not delete %s", qPrintable(path));
    }
}

// Does the file steps of doWipe without awaiting, guided by the record. True means that a record
// was found, not that everything could be deleted; without a record nothing is touched.
bool LocalDataWiper::finishInterruptedWipe(const QString &dir)
{
    const QString record = inFolder(dir, kWipeRecord);
    if (!present(record))
        return false;
    qCInfo(lcSync, "Wipe: finishing the wipe that was under way when the program last ended");
    // Blocking is the answer in doubt: it holds unless the record is readable and says false. An
    // object without the field gives true, and a field of the wrong type throws and leaves this
    // value.
    bool blockSamples = true;
    try {
        const std::optional<QByteArray> bytes = FileStorage::readFileNow(record);
        const Json json = jsonreading::parse(bytes.value_or(QByteArray()));
        blockSamples = !json.is_object() || json.value("blockSamples", true);
    } catch (const std::exception &) {
        // A record cut short: the wipe had begun all the same.
    }
    deleteSyncState(dir);
    if (syncStateRemains(dir)) {
        qCWarning(lcSync, "Wipe: the sync state could not be deleted; the data stays until the next start");
        // The record stays in place here, so the next start finds it and tries again.
        return true;
    }
    if (blockSamples) {
        try {
            SampleSeedGate::blockNow(inFolder(dir, QStringLiteral("sample_seed_blocked.json")));
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Wipe: the sample gate could not be written: %s", e.what());
        }
    }
    deleteDataFiles(dir);
    // Removed last. If the program ends earlier, the whole sequence runs again, which works
    // because files already gone are passed over.
    removeFile(record);
    return true;
}

// Names the app's own folder and no extra ones; used when the options bring no targets function.
QCoro::Task<LocalDataTargets> LocalDataTargets::forThisDevice() { co_return LocalDataTargets{appSupportDir(), {}}; }

LocalDataWiper::LocalDataWiper(QList<LibraryStore *> libraryStores, PhraseStore *phraseStore, LocalWipeHooks *sync,
                               Options options, QObject *parent)
    : QObject(parent), m_phraseStore(phraseStore), m_sync(sync), m_options(std::move(options))
{
    // The given stores, then the engine's, each once.
    QList<LibraryStore *> all = std::move(libraryStores);
    if (m_sync)
        all += m_sync->wipeLibraryStores();
    for (LibraryStore *store : std::as_const(all)) {
        // Null entries are dropped and a store given twice is kept once, so wipe does not empty it
        // twice. The given stores stay ahead of the engine's.
        if (store && !m_libraryStores.contains(store))
            m_libraryStores.append(store);
    }
}

// Group names that do not count as user data when a wipe is checked. " DEFAULT " matches through
// trimming and lower case; the last comparison adds whatever tr returns for the pair.
bool LocalDataWiper::isPlaceholderGroupName(const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed == QStringLiteral("默认") || trimmed.toLower() == QStringLiteral("default")
        || trimmed == ::tr(QStringLiteral("默认"), QStringLiteral("Default"));
}

// Whether a file still has something of the user's in it. A missing file has not; a file that
// cannot be read, parsed or understood is taken to have. A store's fresh file passes:
// {"groups":[{"name":"Default"}],"items":[]} gives false.
bool LocalDataWiper::holdsData(const QString &path)
{
    std::optional<QByteArray> bytes;
    try {
        bytes = FileStorage::readFileNow(path);
    } catch (const std::exception &) {
        return true;
    }
    if (!bytes)
        return false;
    Json json;
    try {
        json = jsonreading::parse(*bytes);
    } catch (const std::exception &) {
        return true;
    }
    if (!json.is_object())
        return true;
    bool anyArray = false;
    for (auto it = json.begin(); it != json.end(); ++it) {
        const Json &value = it.value();
        if (!value.is_array())
            continue;
        anyArray = true;
        if (value.empty())
            continue;
        // Only groups may have entries, and then only placeholder ones. One element in any other
        // array is enough to count as data.
        if (it.key() != "groups")
            return true;
        for (const Json &group : value) {
            if (!group.is_object())
                return true;
            const auto name = group.find("name");
            if (!isPlaceholderGroupName(textForm(name == group.end() ? nullptr : &*name)))
                return true;
        }
    }
    // An object without a single array, such as {} or {"version":1}, does not have the shape of an
    // emptied store file and counts as data.
    return !anyArray;
}

QCoro::Task<> LocalDataWiper::wipe()
{
    if (m_running) {
        // The local copy keeps the completion alive while waiting, since runWipe resets m_running
        // before it finishes.
        std::shared_ptr<SharedCompletion> running = m_running->done;
        co_await SharedCompletion::wait(running);
        co_return;
    }
    auto run = std::make_shared<Run>();
    // Set before the launch because a task starts running at once. A run that ended without
    // suspending would otherwise find m_running unset, and the assignment afterwards would leave a
    // finished run there for later callers to join.
    m_running = run;
    launchDetached(runWipe(run), QStringLiteral("local data wipe"));
    std::shared_ptr<SharedCompletion> done = run->done;
    co_await SharedCompletion::wait(done);
}

QCoro::Task<> LocalDataWiper::runWipe(std::shared_ptr<Run> run)
{
    QPointer<LocalDataWiper> self(this);
    std::exception_ptr failure;
    try {
        co_await doWipe();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before finish wakes the waiters, so one that calls wipe again starts a new run and
    // does not join the finished one.
    if (self && m_running == run)
        m_running.reset();
    run->done->finish(failure);
}

QCoro::Task<> LocalDataWiper::doWipe()
{
    QPointer<LocalDataWiper> self(this);
    // A local copy, because the closing steps use it after many awaits and must not read a member
    // by then.
    LocalWipeHooks *sync = m_sync;
    // 1. Sync stops (the sign-in is forgotten once the wipe is recorded).
    std::optional<QString> token;
    bool begun = false;
    if (sync) {
        token = co_await sync->beginLocalWipe();
        // Set only after beginLocalWipe has returned, so endLocalWipe below is paired with a begin
        // that succeeded.
        begun = true;
    }
    QStringList failures;
    std::exception_ptr failure;
    QString recorded;  // the folder whose record this wipe wrote
    try {
        // 2. Where, and the record that a wipe is under way, before anything goes.
        // A named task: GCC 12 destroys a temporary inside a co_await expression twice.
        QCoro::Task<LocalDataTargets> finding =
            m_options.targets ? m_options.targets() : LocalDataTargets::forThisDevice();
        const LocalDataTargets targets = co_await std::move(finding);
        if (!self)
            co_return;
        const QString dir = targets.supportDirectory;
        try {
            // The flag follows the same condition as the sample step below: samples are blocked
            // only when there is a sync engine.
            writeRecord(dir, sync != nullptr);
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Wipe: could not record that a wipe is under way: %s", e.what());
            throw LocalWipeFailed();
        }
        recorded = dir;
        // Comes after the record: if that could not be written, the wipe fails with the sign-in
        // still in place.
        if (sync)
            sync->forgetLocalSession();
        // 3.-4. The sync state first: while it remains, nothing else is touched.
        deleteSyncState(dir);
        // Ends the wipe before any data file, folder or store is touched.
        if (syncStateRemains(dir))
            throw LocalWipeFailed();
        // 5. No samples on the next start.
        if (sync) {
            try {
                SampleSeedGate gate(std::make_shared<FileStorage>(QStringLiteral("sample_seed_blocked.json"), dir));
                co_await gate.block();
            } catch (const std::exception &e) {
                qCWarning(lcSync, "Wipe: the sample gate could not be written: %s", e.what());
                // From here on a failed step is collected and the next one still runs, so one
                // stubborn file does not keep the rest of the data on the device.
                failures.append(QStringLiteral("sample_seed_blocked.json"));
            }
            if (!self)
                co_return;
        }
        // 6.-7. Data files and folders, and every other file but the settings.
        deleteDataFiles(dir);
        // 8. Extra folders, entry by entry.
        QStringList extraEntries;
        for (const QString &folder : targets.extraDirectories) {
            for (const QString &entry : entriesOf(folder)) {
                // Remembered for verify, which checks each path again; the result of the removal
                // is therefore not needed here. The extra folders themselves stay.
                extraEntries.append(entry);
                removeTreeNoFollow(entry);
            }
        }
        // 9. Clipboard history.
        if (m_options.clearClipboard) {
            try {
                const int left = co_await m_options.clearClipboard();
                // A count other than 0 means that entries stayed behind, which is a failure even
                // though nothing was thrown.
                if (left != 0)
                    failures.append(QStringLiteral("clipboard history"));
            } catch (const std::exception &e) {
                qCWarning(lcSync, "Wipe: the clipboard history could not be emptied: %s", e.what());
                failures.append(QStringLiteral("clipboard history"));
            }
            if (!self)
                co_return;
        }
        // 10.-11. The stores (each writes its empty file again).
        if (m_phraseStore) {
            try {
                // Must follow deleteDataFiles: in the other order the file written for the emptied
                // store would be deleted again.
                co_await m_phraseStore->replaceAll({}, {});
            } catch (const std::exception &e) {
                qCWarning(lcSync, "Wipe: the phrases could not be emptied: %s", e.what());
                failures.append(QStringLiteral("phrases"));
            }
            if (!self)
                co_return;
        }
        for (LibraryStore *library : std::as_const(m_libraryStores)) {
            try {
                co_await library->discardLocalData();
            } catch (const std::exception &e) {
                qCWarning(lcSync, "Wipe: a library could not be emptied: %s", e.what());
                failures.append(libraryKindName(library->kind()) + QStringLiteral(" library"));
            }
            if (!self)
                co_return;
        }
        // 12.-13. Pictures held in memory; the floating window.
        if (m_options.clearImageCache)
            m_options.clearImageCache();
        if (m_options.refreshOverlay) {
            try {
                co_await m_options.refreshOverlay();
            } catch (const std::exception &e) {
                // Logged but not added to failures, as a stale window does not mean that data
                // remained.
                qCWarning(lcSync, "Wipe: the floating window was not refreshed: %s", e.what());
            }
            if (!self)
                co_return;
        }
        // 14.
        failures += verify(targets, extraEntries);
    } catch (...) {
        failure = std::current_exception();
    }
    // The wipe is over, one way or another: nothing is left to finish at the next start.
    if (!recorded.isEmpty())
        removeFile(inFolder(recorded, kWipeRecord));
    // 15. Sync may run again, whatever happened after the sign-in was forgotten.
    if (begun)
        sync->endLocalWipe();
    // Thrown again only now, so that the record is removed and sync released first.
    if (failure)
        std::rethrow_exception(failure);
    // 16. The service hears of it last; nobody waits for it.
    if (token)
        launchDetached(sync->revokeSession(*token), QStringLiteral("session revocation"));
    // 17.
    if (!failures.isEmpty())
        throw LocalWipeIncomplete(failures);
}

// Lists what survived, by path or by a short name; an empty list means the wipe was complete.
// Reads the disk and the stores and changes nothing.
QStringList LocalDataWiper::verify(const LocalDataTargets &targets, const QStringList &extraEntries) const
{
    QStringList failures;
    const QString dir = targets.supportDirectory;
    for (const QString &name : kSyncStateFiles + kDataFiles) {
        for (const QString &path :
             {dir + QLatin1Char('/') + name, dir + QLatin1Char('/') + name + QStringLiteral(".tmp")}) {
            // Presence alone is no failure for these names, because the stores have just written
            // their empty files again. The content decides.
            if (present(path) && holdsData(path))
                failures.append(path);
        }
    }
    for (const QString &name : kFolders) {
        // A folder that exists again but is empty is accepted.
        if (!missingOrEmpty(dir + QLatin1Char('/') + name))
            failures.append(name);
    }
    // These have no reason to come back, so their mere presence is a failure.
    for (const QString &entry : extraEntries + otherEntries(dir)) {
        if (present(entry))
            failures.append(entry);
    }
    if (m_phraseStore && (!m_phraseStore->groups().isEmpty() || !m_phraseStore->phrases().isEmpty()))
        failures.append(QStringLiteral("phrases (memory)"));
    for (LibraryStore *library : m_libraryStores) {
        // Items always count, while groups count only under a name of the user's own. The phrase
        // store above is held to more: it must have no groups at all.
        bool left = !library->items().isEmpty();
        for (const LibraryGroup &g : library->groups())
            left = left || !isPlaceholderGroupName(g.name());
        if (left)
            failures.append(libraryKindName(library->kind()) + QStringLiteral(" library (memory)"));
    }
    return failures;
}
