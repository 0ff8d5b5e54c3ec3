/*
 * Walks the library stores item by item and moves the files still owed in either direction.
 * uploadAll and downloadAll each give eachItem a test that picks items and a step, upload or
 * download, that serves one of them. Run is copied into each coroutine but its account pointer is
 * shared, so what one upload records is seen by later tests and by the downloads. A step catches
 * its own failures and hands them to skip, which either notes the item or rethrows to end the run.
 * reset has to precede a new run, or skipped items and the failure count carry over.
 */
#include "sync/library_transfer.h"

#include "data/library_store.h"
#include "foundation/file_names.h"
#include "foundation/logging.h"
#include "sync/sync_api.h"

#include <QFileInfo>

#include <algorithm>

namespace {

AppError stateFailure(const QString &text) { return AppError(AppError::Reason::libraryChanged, text); }

// A failure that concerns one item's transfer alone: the run leaves that item for later and goes on.
// Refusals that concern the session (401, 403), an unreachable service and anything local end the run.
bool itemFailure(const std::exception_ptr &failure, QString *why)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StorageTransferException &e) {
        *why = e.reason();
        return true;
    } catch (const SyncApiException &e) {
        *why = QStringLiteral("service answered %1 %2").arg(e.status()).arg(e.detail());
        // A 404 gives true and costs one item; 401, 403 and 500 give false and end the run. The
        // text in why is filled in either way, but skip uses it only for true.
        return e.status() >= 400 && e.status() < 500 && e.status() != 401 && e.status() != 403;
    } catch (const AppError &e) {
        *why = e.detail();
        // A libraryChanged failure from stateFailure gives false here, so an account change
        // noticed inside download still ends the run although it passes through skip.
        return e.reason() == AppError::Reason::itemWithoutAddress || e.reason() == AppError::Reason::itemIncomplete;
    } catch (...) {
        return false;
    }
}

QString itemKey(const LibraryStore *store, const QString &id)
{
    return LibraryMerge::itemKey(LibraryMerge::prefixOf(store->kind()), id);
}

}  // namespace

LibraryTransfer::LibraryTransfer(SyncApi *api, QObject *parent) : QObject(parent), m_api(api) {}

void LibraryTransfer::reset()
{
    m_skipped.clear();
    m_failed = 0;
}

bool LibraryTransfer::needsUpload(const LibraryStore *store, const QString &id, const QString &key,
                                  const LibraryAccountState &account)
{
    // A recorded key outweighs the device-only mark: an upload cut off between its address and its
    // confirmation has its key in files but not in confirmed, so it is picked again.
    return !account.confirmed.contains(key) && (!store->isLocalOnly(id) || account.files.contains(key));
}

bool LibraryTransfer::workLeft(const QList<QPointer<LibraryStore>> &stores, const LibraryAccountState &account) const
{
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        for (const LibraryItem &item : store->items()) {
            const QString key = itemKey(store, item.id());
            // Without this test an item whose file is missing here would count as work left after
            // every pass of the same run.
            if (m_skipped.contains(key))
                continue;
            if (needsUpload(store, item.id(), key, account))
                return true;
            if (account.pushable(key) && isStoredFileName(item.file()) && !QFileInfo::exists(store->fileOf(item)))
                return true;
        }
    }
    return false;
}

void LibraryTransfer::skip(const QString &key, const char *what, const std::exception_ptr &failure)
{
    QString why;
    // Rethrowing before any bookkeeping means a failure that ends the run is entered neither in
    // m_skipped nor in m_failed.
    if (!itemFailure(failure, &why))
        std::rethrow_exception(failure);
    qCWarning(lcSync, "Library sync: %s of %s failed (%s); left for a later run", what, qPrintable(key),
              qPrintable(why));
    m_skipped.insert(key, why);
    ++m_failed;
}

QCoro::Task<> LibraryTransfer::eachItem(QList<QPointer<LibraryStore>> stores, Run run, Wanted wanted, QString changed,
                                        Step step)
{
    QPointer<LibraryTransfer> self(this);
    for (const QPointer<LibraryStore> &store : stores) {
        if (!store)
            continue;
        // A copy, because the store's own list may change while a transfer is awaited.
        const QList<LibraryItem> items = store->items();
        for (const LibraryItem &item : items) {
            // The store can be deleted during the previous item's transfer; its remaining items
            // are dropped and the next store is tried.
            if (!store)
                break;
            if (!wanted(store, item))
                continue;
            // Asked again for each picked item, since the account can change during any earlier
            // transfer. Items that wanted turns down never reach this check, so a pass with
            // nothing to do cannot fail here.
            if (!run.isCurrent())
                throw stateFailure(changed);
            QCoro::Task<> transfer = (this->*step)(store, item, run);
            co_await transfer;
            if (!self)
                co_return;
        }
    }
}

QCoro::Task<> LibraryTransfer::uploadAll(QList<QPointer<LibraryStore>> stores, Run run)
{
    // Taken out before run is moved into eachItem. The test reads the state through this pointer
    // at the time each item is reached, not as it was when the pass began.
    const LibraryAccountState *account = run.account;
    auto wanted = [account](const LibraryStore *store, const LibraryItem &item) {
        return needsUpload(store, item.id(), itemKey(store, item.id()), *account);
    };
    QCoro::Task<> uploading =
        eachItem(std::move(stores), std::move(run), wanted, kChangedDuringUpload, &LibraryTransfer::upload);
    co_await uploading;
}

QCoro::Task<> LibraryTransfer::upload(LibraryStore *store, LibraryItem item, Run run)
{
    QPointer<LibraryTransfer> self(this);
    const QString p = LibraryMerge::prefixOf(store->kind());
    const QString key = LibraryMerge::itemKey(p, item.id());
    std::exception_ptr failure;
    try {
        const QString path = store->fileOf(item);
        const QFileInfo info(path);
        // Noted in m_skipped directly, not through skip, so a missing file does not raise
        // m_failed.
        if (!info.isFile()) {
            // Nothing to send until the file is back; the item stays on this device meanwhile.
            qCWarning(lcSync, "Library sync: %s for %s; left for a later run", qPrintable(kMissingFile),
                      qPrintable(key));
            m_skipped.insert(key, kMissingFile);
            co_return;
        }
        QCoro::Task<LibraryUploadTicket> asking = m_api->libraryUploadUrl(run.token, p, item.id(), info.size());
        const LibraryUploadTicket ticket = co_await asking;
        if (!self)
            co_return;
        // The key is saved before any byte is sent. If the program ends during the sending, files
        // holds the key and confirmed does not, and needsUpload picks the item again.
        run.account->files.insert(key, ticket.key);
        QCoro::Task<> saving = run.save();
        co_await saving;
        if (!self)
            co_return;
        // A ticket that is already confirmed needs no sending; only the local confirmation below
        // is still to be recorded.
        if (!ticket.confirmed) {
            if (!ticket.url)
                throw AppError(AppError::Reason::itemWithoutAddress, QStringLiteral("upload address missing"));
            QCoro::Task<> sending = m_api->uploadLibraryFile(*ticket.url, path);
            co_await sending;
            if (!self)
                co_return;
            QCoro::Task<> confirming = m_api->confirmLibraryUpload(run.token, ticket.key);
            co_await confirming;
            if (!self)
                co_return;
        }
        // Reached only once the service has confirmed the file, either in the ticket or just now.
        // From here on needsUpload gives false for this key.
        run.account->confirmed.insert(key);
        QCoro::Task<> saved = run.save();
        co_await saved;
    } catch (...) {
        failure = std::current_exception();
    }
    // Once this object went, the run ends where it checks next.
    if (failure && self)
        skip(key, "upload", failure);
}

QCoro::Task<> LibraryTransfer::downloadAll(QList<QPointer<LibraryStore>> stores, Run run)
{
    const LibraryAccountState *account = run.account;
    auto wanted = [account](const LibraryStore *store, const LibraryItem &item) {
        // All three must hold: the account state lets the item be pushed, its record carries a
        // usable file name, and no file is there yet. An existing file is therefore never fetched
        // again.
        return account->pushable(itemKey(store, item.id())) && isStoredFileName(item.file())
            && !QFileInfo::exists(store->fileOf(item));
    };
    QCoro::Task<> downloading =
        eachItem(std::move(stores), std::move(run), wanted, kChangedBeforeDownload, &LibraryTransfer::download);
    co_await downloading;
}

QCoro::Task<> LibraryTransfer::download(LibraryStore *store, LibraryItem item, Run run)
{
    QPointer<LibraryTransfer> self(this);
    QPointer<LibraryStore> guardStore(store);
    const QString key = itemKey(store, item.id());
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> asking = m_api->libraryDownloadUrl(run.token, run.account->files.value(key));
        const QString url = co_await asking;
        if (!self)
            co_return;
        // More bytes than the record says are refused as they arrive.
        const qint64 limit = std::min(std::max<qint64>(item.size(), 0), SyncApi::kMaxLibraryDownloadBytes);
        // A record of 2000 bytes gives a limit of 2000, and one above the service maximum is cut
        // to that maximum. A negative size gives 0, and the exact comparison below then rejects
        // the download.
        QCoro::Task<QByteArray> fetching = m_api->downloadLibraryBytes(url, limit);
        const QByteArray bytes = co_await fetching;
        if (!self)
            co_return;
        // The account may have changed while the bytes travelled, so this is asked again before
        // anything is written to the store.
        if (!run.isCurrent())
            throw stateFailure(kChangedDuringDownload);
        // The limit only stops files that are too long; this also catches short ones. The reason
        // itemIncomplete makes it a failure of this item alone.
        if (bytes.size() != item.size())
            throw AppError(AppError::Reason::itemIncomplete, kIncompleteDownload);
        if (!guardStore)
            co_return;
        QCoro::Task<> writing = guardStore->saveSyncedFile(item, bytes);
        co_await writing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        skip(key, "download", failure);
}
