/*
 * Copies picture files between the store's image folder and the sync service, one at a time, and
 * remembers which names the service holds. Uploads and downloads walk a copy of the phrase list,
 * skip what the name sets or the disk rule out, and call the caller's check before a transfer so
 * that it can throw and end the work. After an await a QPointer shows whether this object still
 * exists before its members are touched. A transfer adds its name only once it succeeded, so an
 * interrupted run takes up the rest next time.
 */
#include "sync/picture_transfer.h"

#include "data/phrase_store.h"
#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "sync/local_data_wiper.h"
#include "sync/sync_api.h"
#include "sync/sync_merge.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

using Json = nlohmann::ordered_json;

PictureTransfer::PictureTransfer(SyncApi *api, PhraseStore *store, QObject *parent)
    : QObject(parent), m_api(api), m_store(store)
{
}

void PictureTransfer::restore(const QStringList &uploaded)
{
    // Going through markUploaded drops repeats from the saved list: a, b, a becomes a, b.
    forget();
    for (const QString &name : uploaded)
        markUploaded(name);
}

void PictureTransfer::forget()
{
    m_uploaded.clear();
    m_uploadedSet.clear();
    m_missingRemote.clear();
}

void PictureTransfer::markUploaded(const QString &name)
{
    // The set answers lookups and the list keeps the order, so both have to change together.
    if (m_uploadedSet.contains(name))
        return;
    m_uploadedSet.insert(name);
    m_uploaded.append(name);
}

QCoro::Task<> PictureTransfer::upload(QString token, QSet<QString> withheld, Check check)
{
    QPointer<PictureTransfer> self(this);
    const QList<Phrase> phrases = m_store->allPhrases();
    std::shared_ptr<ImageStore> images = m_store->imageStore();
    for (const Phrase &p : phrases) {
        // Most phrases have no pictures: their keys are not made.
        if (p.images().isEmpty() || (!withheld.isEmpty() && withheld.contains(QStringLiteral("phrase:") + p.id())))
            continue;
        for (const QString &name : p.images()) {
            // A picture shared by two phrases goes up once: the first upload marks it.
            if (m_uploadedSet.contains(name) || !isPlainFileName(name))
                continue;
            check();
            QFile file(images->file(name));
            // A missing file is not marked, so a later pass looks for it again.
            if (!file.exists())
                continue;
            if (!file.open(QIODevice::ReadOnly))
                throw StorageError(file, 0, QStringLiteral("cannot read ") + file.fileName());
            const QByteArray bytes = file.readAll();
            file.close();
            co_await m_api->putImage(token, name, bytes);
            if (!self)
                co_return;
            markUploaded(name);
        }
    }
}

QCoro::Task<bool> PictureTransfer::download(QString token, QString name, Check check)
{
    QPointer<PictureTransfer> self(this);
    if (!isPlainFileName(name) || m_missingRemote.contains(name))
        co_return false;
    std::shared_ptr<ImageStore> images = m_store->imageStore();
    if (QFileInfo::exists(images->file(name)))
        co_return false;
    check();
    const std::optional<QByteArray> bytes = co_await m_api->getImage(token, name);
    if (!self)
        co_return false;
    // The await may have lasted long, so the check runs again before a 404 is remembered or a file
    // is written.
    check();
    if (!bytes) {
        // Not at the service (it answered 404): not asked again under this sign-in.
        m_missingRemote.insert(name);
        co_return false;
    }
    co_await images->saveRaw(name, *bytes);
    if (!self)
        co_return false;
    check();
    // The service has just delivered this picture, so upload() need not send it back.
    markUploaded(name);
    co_return true;
}

QCoro::Task<> PictureTransfer::fetchFor(QString token, SyncSnapshot merged, SyncSnapshot current, Check check)
{
    QPointer<PictureTransfer> self(this);
    QStringList names;
    for (const SyncSnapshot::Entry &e : merged) {
        if (!e.key.startsWith(QStringLiteral("phrase:")) || SyncMerge::same(e.value.get(), current.value(e.key)))
            continue;
        const auto images = e.value->is_object() ? e.value->find("images") : e.value->end();
        if (!e.value->is_object() || images == e.value->end() || !images->is_array())
            continue;
        for (const Json &name : *images) {
            if (name.is_string())
                names.append(jsonreading::text(name));
        }
    }
    for (const QString &name : std::as_const(names)) {
        try {
            co_await download(token, name, check);
        } catch (const LocalWipeInProgress &) {
            // A wipe has to stop the whole pass; the general handlers below would log it and carry
            // on.
            throw;
        } catch (const SyncApiException &e) {
            // Only a refused sign-in goes on to the caller. Another failure ends the loop: if the
            // second of five names gets a 500, the last three are not tried here.
            if (e.status() == 401 || e.status() == 403)
                throw;
            qCWarning(lcSync, "Sync: a picture could not be fetched before the merge: %s", e.what());
            co_return;
        } catch (const std::exception &e) {
            // The pass fetches what is missing again after the merge, and fails there.
            qCWarning(lcSync, "Sync: a picture could not be fetched before the merge: %s", e.what());
            co_return;
        }
        if (!self)
            co_return;
    }
}

QCoro::Task<> PictureTransfer::downloadMissing(QString token, Check check)
{
    QPointer<PictureTransfer> self(this);
    const QList<Phrase> phrases = m_store->allPhrases();
    for (const Phrase &p : phrases) {
        for (const QString &name : p.images()) {
            // Nothing is caught here, so a failure reaches the caller. Names already on disk cost
            // one existence test.
            co_await download(token, name, check);
            if (!self)
                co_return;
        }
    }
}
