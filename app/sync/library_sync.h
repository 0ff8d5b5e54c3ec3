#pragma once

#include "foundation/timing.h"
#include "sync/library_merge.h"
#include "sync/remote_change.h"
#include "sync/sync_service.h"
#include "sync/sync_snapshot.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LibraryStateFile;
class LibraryStore;
class LibraryTransfer;
class PhraseStorage;
class SyncApi;

// Synchronises the image library and the document library with the service for the signed-in
// account. Group and item records travel like the phrase library's: a snapshot of both libraries
// ("image_group:<id>", "image_item:<id>", "file_group:<id>", "file_item:<id>") is diffed against the
// last agreed base and merged three-way with the service's answer by LibraryMerge's rules. The
// files travel through pre-signed addresses (LibraryTransfer); where each account stands is kept in
// "library_sync_state.json" (LibraryStateFile), written after every upload address, every
// confirmed upload and every exchange, so an interrupted run resumes where it stopped.
//
// A run: guard the libraries, forget what the service reported deleted, pull, upload the files,
// push the changes in slices, download missing files. An item is sent only with the cloud key of a
// complete upload. A library whose index could not be read, or that lost its index while the
// account already has entries for it, never reaches the service. A run whose object goes while it
// awaits ends with a failure at the next step.
class LibrarySync final : public QObject, public LibrarySyncHook {
    Q_OBJECT
public:
    struct Options {
        std::shared_ptr<Clock> clock;  // default: the system clock
    };

    // Failure texts (the engine reports them with its generic message); those of the file
    // transfers are LibraryTransfer's.
    static inline const QString kNeedsRecovery =
        QStringLiteral("Local library list needs recovery; cloud deletion blocked");
    static inline const QString kChangedBeforeSync = QStringLiteral("Account changed before library sync");
    static inline const QString kChangedDuringSync = QStringLiteral("Account changed during library sync");
    // The failure a run ends with after it finished everything else but some transfers failed.
    static inline const QString kTransfersLeft = QStringLiteral("Some library files could not be transferred");

    static constexpr int kSliceSize = 5000;
    static inline const QString kRescueGroupId = LibraryMerge::kRescueGroupId;

    // stores: the image library, then the document library. storage: "library_sync_state.json".
    LibrarySync(SyncApi *api, QList<LibraryStore *> stores, std::shared_ptr<PhraseStorage> storage,
                Options options = {}, QObject *parent = nullptr);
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
    const QMap<QString, QString> &skippedItems() const;

private:
    // What one call of sync works with.
    struct Run {
        QString email;
        QString token;
        std::function<bool()> isCurrent;
    };

    static LibraryLists listsOf(const LibraryStore *store);
    // The lists of the stores still here, in order.
    QList<LibraryLists> libraries() const;
    SyncSnapshot snapshot() const;
    // The changes that bring the service to the libraries' current state.
    QList<RemoteChange> pendingChanges(qint64 time) const;

    QCoro::Task<> save();
    QCoro::Task<> guard();
    QCoro::Task<> forgetDeleted();
    QCoro::Task<> exchange(QList<RemoteChange> changes);
    // Writes the given lists into the store, with what this device alone holds.
    QCoro::Task<> apply(LibraryStore *store, LibraryLists given);
    QCoro::Task<> mergeDefaultGroups(LibraryStore *store);
    // Throws when this object went while a call was awaited.
    static void stillHere(const QPointer<LibrarySync> &self);

    SyncApi *m_api;
    QList<QPointer<LibraryStore>> m_stores;
    Options m_options;
    LibraryStateFile *m_stateFile;
    LibraryTransfer *m_transfer;

    std::optional<QString> m_syncedEmail;
    // The account of the running call, and its state.
    std::optional<Run> m_run;
    LibraryAccountState m_account;
};
