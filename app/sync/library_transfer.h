#pragma once

#include "sync/library_merge.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class LibraryStore;
class SyncApi;

// Moves the libraries' files between the device and the service through pre-signed addresses: an
// upload address per item, the file sent there and confirmed; a missing file fetched by its cloud
// key. One item never holds up the others: an item whose file is missing here, whose transfer
// fails, or whose download comes back with the wrong size is left for a later run (skipped(),
// failed()) while the rest goes on. What concerns the whole run (the sign-in refused, the service
// unreachable, the account changed, anything local) ends it.
class LibraryTransfer : public QObject {
    Q_OBJECT
public:
    static inline const QString kChangedDuringUpload = QStringLiteral("Account changed during library upload");
    static inline const QString kMissingFile = QStringLiteral("Missing local library file");
    static inline const QString kChangedBeforeDownload = QStringLiteral("Account changed before library download");
    static inline const QString kChangedDuringDownload = QStringLiteral("Account changed during library download");
    static inline const QString kIncompleteDownload = QStringLiteral("Incomplete library download");

    // What a run of the engine lends its transfers: the account's state, whose files and
    // confirmations grow as uploads complete, and how to write it.
    struct Run {
        QString token;
        std::function<bool()> isCurrent;
        LibraryAccountState *account = nullptr;
        std::function<QCoro::Task<>()> save;
    };

    explicit LibraryTransfer(SyncApi *api, QObject *parent = nullptr);

    // A new run: nothing skipped, nothing failed.
    void reset();
    // Uploads the file of every item that needs it (needsUpload), one at a time; progress is saved
    // after each upload address and each confirmed upload.
    QCoro::Task<> uploadAll(QList<QPointer<LibraryStore>> stores, Run run);
    // Downloads the file of every uploaded item that the device lacks.
    QCoro::Task<> downloadAll(QList<QPointer<LibraryStore>> stores, Run run);
    // Whether a file is left to upload or download that this run did not have to leave aside.
    bool workLeft(const QList<QPointer<LibraryStore>> &stores, const LibraryAccountState &account) const;

    // The items this run left for later: item key → why (for logs and tests).
    const QMap<QString, QString> &skipped() const { return m_skipped; }
    // How many transfers failed this run.
    int failed() const { return m_failed; }

    // The item's file is to be uploaded: it is not device-only (or already has a cloud key) and
    // its upload is not confirmed.
    static bool needsUpload(const LibraryStore *store, const QString &id, const QString &key,
                            const LibraryAccountState &account);

private:
    using Wanted = std::function<bool(const LibraryStore *store, const LibraryItem &item)>;
    using Step = QCoro::Task<> (LibraryTransfer::*)(LibraryStore *store, LibraryItem item, Run run);

    // Runs step for each item of the stores that wanted picks, one at a time; before each, a run
    // whose account is no longer current fails with changed.
    QCoro::Task<> eachItem(QList<QPointer<LibraryStore>> stores, Run run, Wanted wanted, QString changed, Step step);
    QCoro::Task<> upload(LibraryStore *store, LibraryItem item, Run run);
    QCoro::Task<> download(LibraryStore *store, LibraryItem item, Run run);
    // Records a failed transfer of one item; rethrows what must end the run.
    void skip(const QString &key, const char *what, const std::exception_ptr &failure);

    SyncApi *m_api;
    QMap<QString, QString> m_skipped;
    int m_failed = 0;
};
