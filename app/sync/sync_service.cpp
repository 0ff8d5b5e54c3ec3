#include "sync/sync_service.h"
#include "foundation/logging.h"

#include "foundation/file_storage.h"
#include "foundation/json_reading.h"

#include "data/phrase_store.h"
#include "data/sample_seed_gate.h"

#include <QPointer>

#include <nlohmann/json.hpp>

using ordered_json = nlohmann::ordered_json;

SyncService::SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores,
                         SampleSeedGate *seedGate, ReseedCallback reseedSamples, QObject *parent)
    : SyncService(phraseStore, api, std::move(libraryStores), seedGate, std::move(reseedSamples),
                  std::make_shared<FileStorage>(QStringLiteral("sync_state.json")), parent)
{
}

SyncService::SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores,
                         SampleSeedGate *seedGate, ReseedCallback reseedSamples,
                         std::shared_ptr<PhraseStorage> stateStorage, QObject *parent)
    : QObject(parent), m_phraseStore(phraseStore), m_api(api), m_libraryStores(std::move(libraryStores)),
      m_seedGate(seedGate), m_reseedSamples(std::move(reseedSamples)), m_storage(std::move(stateStorage))
{
}

SyncService::~SyncService() = default;

QCoro::Task<> SyncService::start()
{
    QPointer<SyncService> self(this);
    std::optional<QString> text;
    try {
        auto storage = m_storage;
        text = co_await storage->read();
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "SyncService: sync state not readable: %s", e.what());
        co_return;
    }
    if (!self || !text)
        co_return;
    // A malformed file is treated as absent; what was read before the fault is kept.
    try {
        const QByteArray utf8 = text->toUtf8();
        const auto json = jsonreading::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
        if (!json.is_object())
            co_return;
        m_loadedJson = utf8;
        const auto guest = json.find("guest");
        m_guestMode = guest != json.end() && guest->is_boolean() && guest->get<bool>();
        const auto info = json.find("info");
        if (info != json.end() && info->is_object())
            m_info = AccountInfo::fromJson(*info);
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "SyncService: sync state ignored: %s", e.what());
    }
    m_status = m_token ? SyncStatus::idle : SyncStatus::signedOut;
}

QCoro::Task<> SyncService::persist()
{
    ordered_json json;
    try {
        if (!m_loadedJson.isEmpty())
            json = jsonreading::parse(std::string_view(m_loadedJson.constData(), size_t(m_loadedJson.size())));
    } catch (...) {
        json = ordered_json();
    }
    if (!json.is_object()) {
        json = ordered_json::object();
        json["email"] = nullptr;
        json["cursor"] = 0;
        json["base"] = ordered_json::object();
        json["uploaded"] = ordered_json::array();
        json["phantoms"] = ordered_json::array();
        json["lastSync"] = nullptr;
        json["reconcileBackedUp"] = 0;
        json["reconcileBackupFile"] = nullptr;
        json["info"] = nullptr;
    }
    json["guest"] = m_guestMode;
    const std::string dumped = json.dump();
    m_loadedJson = QByteArray::fromStdString(dumped);
    const QString text = QString::fromUtf8(m_loadedJson);
    auto storage = m_storage;
    try {
        co_await storage->write(text);
    } catch (const std::exception &e) {
        // The next write tries again.
        qCWarning(lcStorage, "SyncService: sync state not saved: %s", e.what());
    }
}

QCoro::Task<> SyncService::releaseSampleGate(bool reseed)
{
    QPointer<SyncService> self(this);
    if (m_wiping || !m_seedGate)
        co_return;
    const bool blocked = co_await m_seedGate->blocked();
    if (!self || !blocked)
        co_return;
    if (reseed && m_phraseStore && m_phraseStore->groups().isEmpty() && m_reseedSamples) {
        QCoro::Task<> seeding = m_reseedSamples();
        co_await std::move(seeding);
        if (!self)
            co_return;
    }
    co_await m_seedGate->clear();
}

QCoro::Task<> SyncService::enterGuest()
{
    QPointer<SyncService> self(this);
    m_guestMode = true;
    co_await releaseSampleGate(true);
    if (!self)
        co_return;
    co_await persist();
    if (self)
        emit changed();
}

QCoro::Task<> SyncService::syncNow()
{
    // Without a token (always, in this form) there is nothing to synchronise.
    co_return;
}

bool SyncService::libraryItemsSynced(LibraryStore *, const QStringList &) const { return false; }

QCoro::Task<std::optional<QString>> SyncService::beginLocalWipe()
{
    m_wiping = true;
    // A copy: GCC 12 moves a member named in co_return out of the object.
    co_return std::optional<QString>(m_token);
}

void SyncService::forgetLocalSession()
{
    m_info.reset();
    ++m_generation;
    m_token.reset();
    m_guestMode = false;
    m_message.reset();
    m_status = SyncStatus::signedOut;
    m_loadedJson.clear();
}

void SyncService::endLocalWipe()
{
    m_wiping = false;
    emit changed();
}

QCoro::Task<> SyncService::revokeSession(QString) { co_return; }
