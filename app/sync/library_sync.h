#pragma once

#include "foundation/timing.h"
#include "sync/library_merge.h"
#include "sync/remote_change.h"
#include "sync/sync_service.h"
#include "sync/sync_snapshot.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LibraryGroup;
class LibraryItem;
class LibraryStore;
class PhraseStorage;
class SyncApi;

// Synchronises the image library and the document library with the service for the signed-in
// account. Group and item records travel like the phrase library's: a snapshot of both libraries
// ("image_group:<id>", "image_item:<id>", "file_group:<id>", "file_item:<id>") is diffed against the
// last agreed base and merged three-way with the service's answer by LibraryMerge's rules. The files travel through
// pre-signed addresses: an upload address per item, the file sent there and confirmed, and missing
// files fetched by their cloud key.
//
// Per account, "library_sync_state.json" keeps the cursor, the agreed base, the cloud key of every
// uploaded file ("files"), the keys whose cloud file is complete ("confirmed"), the keys the
// service reported deleted ("deleted") and the default groups merged away ("defaultAliases"). It is
// read once, then kept in memory, and written whole after every upload address, every confirmed
// upload and every exchange, so an interrupted run resumes where it stopped.
//
// A run never lets one item hold up the others: an item whose file is missing on this device, whose
// upload or download fails, or whose download comes back with the wrong size is left for a later
// run while the rest goes on. An item is sent only with the cloud key of a complete upload, and an
// item whose group is gone is kept under a rescue group rather than deleted. A record this device
// cannot hold (a stored file name it refuses, a record it cannot read) is logged once, kept in the
// base as it came and left alone in the cloud. A library whose index could not be read, or that
// lost its index while the account already has entries for it, never reaches the service.
class LibrarySync final : public LibrarySyncHook {
public:
    struct Options {
        std::shared_ptr<Clock> clock;  // default: the system clock
    };

    // Failure texts (the engine reports them with its generic message).
    static inline const QString kNeedsRecovery =
        QStringLiteral("Local library list needs recovery; cloud deletion blocked");
    static inline const QString kChangedBeforeSync = QStringLiteral("Account changed before library sync");
    static inline const QString kChangedDuringSync = QStringLiteral("Account changed during library sync");
    static inline const QString kChangedDuringUpload = QStringLiteral("Account changed during library upload");
    static inline const QString kMissingFile = QStringLiteral("Missing local library file");
    static inline const QString kChangedBeforeDownload = QStringLiteral("Account changed before library download");
    static inline const QString kChangedDuringDownload = QStringLiteral("Account changed during library download");
    static inline const QString kIncompleteDownload = QStringLiteral("Incomplete library download");
    // The failure a run ends with after it finished everything else but some transfers failed.
    static inline const QString kTransfersLeft = QStringLiteral("Some library files could not be transferred");

    static constexpr int kSliceSize = 5000;
    static inline const QString kRescueGroupId = LibraryMerge::kRescueGroupId;

    // stores: the image library, then the document library. storage: "library_sync_state.json".
    LibrarySync(SyncApi *api, QList<LibraryStore *> stores, std::shared_ptr<PhraseStorage> storage,
                Options options = {});
    ~LibrarySync() override;

    QCoro::Task<bool> sync(QString email, QString token, std::function<bool()> isCurrent) override;
    void forgetLocal() override;
    std::optional<QString> syncedEmail() const override { return m_syncedEmail; }
    bool hasSyncedItems(const QString &email, LibraryStore *store, const QStringList &ids) const override;

    // "image" for the image library, "file" for the document library.
    static QString prefix(const LibraryStore *store);
    // A default-named group: "默认", or "default" in any case, white space around ignored.
    static bool isDefault(const LibraryGroup &group);

    // The items the last run left for later: item key → why (for logs and tests).
    const QMap<QString, QString> &skippedItems() const { return m_skipped; }

private:
    // What one call of sync works with.
    struct Run {
        QString email;
        QString token;
        std::function<bool()> isCurrent;
    };

    QCoro::Task<> loadState();
    LibraryAccountState decodeAccount(const QString &email) const;
    QCoro::Task<> save();

    static LibraryLists listsOf(const LibraryStore *store);
    // The lists of the stores still here, in order.
    QList<LibraryLists> libraries() const;
    SyncSnapshot snapshot() const;
    // The changes that bring the service to the libraries' current state.
    QList<RemoteChange> pendingChanges(qint64 time) const;
    // The item's file is to be uploaded: it is not device-only (or already has a cloud key) and
    // its upload is not confirmed.
    bool needsUpload(const LibraryStore *store, const QString &id, const QString &key) const;
    // Something is left to send, upload or download (what this run had to leave aside apart).
    bool workLeft() const;

    QCoro::Task<> guard();
    QCoro::Task<> forgetDeleted();
    QCoro::Task<> uploadFiles();
    QCoro::Task<> uploadItem(LibraryStore *store, LibraryItem item);
    QCoro::Task<> downloadFiles();
    QCoro::Task<> downloadItem(LibraryStore *store, LibraryItem item);
    QCoro::Task<> exchange(QList<RemoteChange> changes);
    // Writes the given lists into the store, with what this device alone holds.
    QCoro::Task<> apply(LibraryStore *store, LibraryLists given);
    QCoro::Task<> mergeDefaultGroups(LibraryStore *store);
    // Records a failed transfer of one item; rethrows what must end the run.
    void skip(const QString &key, const std::exception_ptr &failure);
    // Throws when this object went while a call was awaited.
    void stillHere(const std::weak_ptr<int> &alive) const;

    SyncApi *m_api;
    QList<QPointer<LibraryStore>> m_stores;
    std::shared_ptr<PhraseStorage> m_storage;
    Options m_options;

    std::optional<nlohmann::ordered_json> m_state;  // the whole file, every account
    std::string m_savedText;                        // what the file holds as last written (or empty)
    std::optional<QString> m_syncedEmail;
    // The account of the running call, and its decoded state.
    std::optional<Run> m_run;
    LibraryAccountState m_account;
    QMap<QString, QString> m_skipped;
    int m_failedTransfers = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
