#include "sync/sync_state_file.h"

#include "embedder/services/credential_store.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"

#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

using Json = nlohmann::ordered_json;

namespace {

AppError stateFault(const QString &what) { return AppError(AppError::Kind::format, QStringLiteral("sync state: ") + what); }

QStringList textList(const Json &value, const char *name)
{
    if (value.is_null())
        return {};
    if (!value.is_array())
        throw stateFault(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(name)));
    QStringList out;
    for (const Json &item : value) {
        if (!item.is_string())
            throw stateFault(QStringLiteral("\"%1\" holds a non-text").arg(QLatin1String(name)));
        out.append(jsonreading::text(item));
    }
    out.removeDuplicates();
    return out;
}

qint64 wholeNumber(const Json &value, const char *name)
{
    if (value.is_null())
        return 0;
    if (!value.is_number())
        throw stateFault(QStringLiteral("\"%1\" is not a number").arg(QLatin1String(name)));
    return jsonreading::truncatedInt(value);
}

std::optional<QString> optionalText(const Json &value, const char *name)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw stateFault(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
    return jsonreading::text(value);
}

const Json &memberOrNull(const Json &object, const char *name)
{
    static const Json null;
    const auto it = object.find(name);
    return it == object.end() ? null : *it;
}

SyncSnapshot baseOf(const Json &base)
{
    SyncSnapshot loaded;
    if (base.is_null())
        return loaded;
    if (!base.is_object())
        throw stateFault(QStringLiteral("\"base\" is not an object"));
    loaded.reserve(qsizetype(base.size()));
    for (auto it = base.begin(); it != base.end(); ++it) {
        if (!it.value().is_object())
            throw stateFault(QStringLiteral("a base entry is not an object"));
        loaded.insert(QString::fromStdString(it.key()), it.value());
    }
    return loaded;
}

// Whether b holds a's entries in a's order, each the very value a holds (not only an equal one).
bool sameEntries(const SyncSnapshot &a, const SyncSnapshot &b)
{
    if (a.size() != b.size())
        return false;
    auto other = b.begin();
    for (const SyncSnapshot::Entry &e : a) {
        if (e.value != other->value || e.key != other->key)
            return false;
        ++other;
    }
    return true;
}

}  // namespace

// The base as the file last had it, to be written again as it was while it has not changed.
struct SyncStateFile::BaseText {
    SyncSnapshot base;
    std::optional<std::string> text;
};

QByteArray SyncState::encode(const std::string *baseText) const
{
    const auto text = [](const std::optional<QString> &t) {
        return t ? Json(jsonreading::utf8(*t)).dump() : std::string("null");
    };
    const auto texts = [](const QStringList &list) {
        Json json = Json::array();
        for (const QString &t : list)
            json.push_back(jsonreading::utf8(t));
        return json.dump();
    };
    std::string out;
    out.reserve((baseText ? baseText->size() : size_t(base.size()) * 96) + 256);
    out += "{\"email\":" + text(email);
    out += ",\"cursor\":" + std::to_string(cursor);
    out += ",\"base\":";
    if (baseText)
        out += *baseText;
    else
        appendSnapshotJson(out, base);
    out += ",\"uploaded\":" + texts(uploaded);
    out += ",\"phantoms\":" + texts(phantoms);
    out += ",\"lastSync\":" + (lastSync ? std::to_string(lastSync->toMSecsSinceEpoch()) : std::string("null"));
    out += ",\"reconcileBackedUp\":" + std::to_string(reconcileBackedUp);
    out += ",\"reconcileBackupFile\":" + text(reconcileBackupFile);
    out += ",\"info\":" + (info ? info->toJson().dump() : std::string("null"));
    out += ",\"guest\":" + std::string(guest ? "true" : "false");
    out += '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

SyncState::Decoded SyncState::decode(const QByteArray &text)
{
    Decoded out;
    SyncState &s = out.state;
    try {
        const Json json = jsonreading::parse(text);
        if (!json.is_object())
            throw stateFault(QStringLiteral("not an object"));
        s.email = optionalText(memberOrNull(json, "email"), "email");
        if (s.email)
            s.email = s.email->trimmed().toLower();
        const auto legacy = json.find("token");
        if (legacy != json.end()) {
            out.legacyToken = optionalText(*legacy, "token");
            out.hasLegacyToken = true;
        }
        s.cursor = wholeNumber(memberOrNull(json, "cursor"), "cursor");
        s.base = baseOf(memberOrNull(json, "base"));
        s.guest = memberOrNull(json, "guest").is_boolean() && memberOrNull(json, "guest").get<bool>();
        s.uploaded = textList(memberOrNull(json, "uploaded"), "uploaded");
        s.phantoms = textList(memberOrNull(json, "phantoms"), "phantoms");
        s.reconcileBackedUp = int(wholeNumber(memberOrNull(json, "reconcileBackedUp"), "reconcileBackedUp"));
        s.reconcileBackupFile = optionalText(memberOrNull(json, "reconcileBackupFile"), "reconcileBackupFile");
        const Json &lastSync = memberOrNull(json, "lastSync");
        if (!lastSync.is_null())
            s.lastSync = QDateTime::fromMSecsSinceEpoch(wholeNumber(lastSync, "lastSync"));
        const Json &info = memberOrNull(json, "info");
        if (info.is_object())
            s.info = AccountInfo::fromJson(info);
    } catch (const std::exception &e) {
        out.fault = QString::fromUtf8(e.what());
    }
    return out;
}

SyncStateFile::SyncStateFile(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<CredentialStore> credentials,
                             Capture capture, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_credentials(std::move(credentials)),
      m_capture(std::move(capture)), m_baseText(std::make_shared<BaseText>())
{
    if (!m_storage)
        m_storage = std::make_shared<FileStorage>(QStringLiteral("sync_state.json"));
}

SyncStateFile::~SyncStateFile() = default;

QCoro::Task<SyncStateFile::Loaded> SyncStateFile::load()
{
    QPointer<SyncStateFile> self(this);
    std::shared_ptr<PhraseStorage> storage = m_storage;
    std::shared_ptr<CredentialStore> credentials = m_credentials;
    std::optional<QString> text;
    try {
        text = co_await storage->read();
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: the sync state is not readable: %s", e.what());
    }
    Loaded loaded;
    if (!self || !text)
        co_return loaded;
    const QByteArray bytes = text->toUtf8();
    m_bytes = bytes;
    SyncState::Decoded decoded = SyncState::decode(bytes);
    if (decoded.fault)
        qCWarning(lcSync, "Sync: the sync state is read only in part: %s", qUtf8Printable(*decoded.fault));
    if (decoded.hasLegacyToken) {
        // An older file kept the token itself: it moves to the credential store.
        loaded.token = decoded.legacyToken;
        loaded.needsRewrite = true;
    } else if (credentials && decoded.state.email) {
        // Only a signed-in account has a token: a guest or a signed-out start never waits for the
        // keyring.
        std::optional<QString> stored;
        bool read = false;
        try {
            stored = co_await credentials->read(kCredentialKey);
            read = true;
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Sync: the session could not be read from the credential store: %s", e.what());
            decoded.fault = QString::fromUtf8(e.what());
        }
        if (!self)
            co_return Loaded();
        if (read) {
            loaded.token = stored;
            m_storedToken = stored;
        }
    } else if (credentials) {
        // Nothing is read, and nothing needs clearing until a sign-in writes a token.
        m_storedToken = std::optional<QString>();
    }
    loaded.whole = !decoded.fault;
    loaded.state = std::move(decoded.state);
    co_return loaded;
}

QFuture<void> SyncStateFile::save()
{
    if (m_waiting)
        return m_waiting->future();
    auto done = std::make_shared<SharedCompletion>();
    const std::optional<QFuture<void>> previous = m_tail;
    const quint64 serial = ++m_serial;
    m_tail = done->future();
    m_waiting = done;
    launchDetached(
        [](QPointer<SyncStateFile> self, std::optional<QFuture<void>> previous, std::shared_ptr<SharedCompletion> done,
           quint64 serial) -> QCoro::Task<> {
            if (previous) {
                QFuture<void> before = *previous;
                co_await before;
            }
            if (self) {
                if (self->m_waiting == done)
                    self->m_waiting.reset();
                QCoro::Task<> writing = self->write();
                co_await writing;
            }
            done->finish();
            if (self && self->m_serial == serial)
                self->m_tail.reset();
        }(this, previous, done, serial),
        QStringLiteral("sync state write"));
    return done->future();
}

QCoro::Task<> SyncStateFile::storeToken(std::optional<QString> token)
{
    QPointer<SyncStateFile> self(this);
    std::shared_ptr<CredentialStore> credentials = m_credentials;
    if (!credentials || (m_storedToken && *m_storedToken == token))
        co_return;
    try {
        if (token)
            co_await credentials->write(kCredentialKey, *token);
        else
            co_await credentials->remove(kCredentialKey);
        if (self)
            m_storedToken = token;
    } catch (const std::exception &e) {
        // The next write tries again. (The message never holds the token.)
        qCWarning(lcSync, "Sync: the credential store refused the session: %s", e.what());
    }
}

QCoro::Task<> SyncStateFile::write()
{
    QPointer<SyncStateFile> self(this);
    co_await storeToken(m_capture.token());
    if (!self)
        co_return;
    // The text is made on a worker; the file is written only when it would change.
    // The base, by far the largest member, is encoded again only when it changed. (Writes run one
    // at a time, so one worker at a time uses the kept text.)
    auto state = std::make_shared<const SyncState>(m_capture.state());
    std::shared_ptr<BaseText> kept = m_baseText;
    QFuture<QByteArray> encoding = QtConcurrent::run([state, kept]() {
        if (!kept->text || !sameEntries(kept->base, state->base)) {
            kept->text.reset();
            std::string text;
            appendSnapshotJson(text, state->base);
            kept->base = state->base;
            kept->text = std::move(text);
        }
        return state->encode(&*kept->text);
    });
    QByteArray bytes = co_await encoding;
    if (!self || (m_bytes && *m_bytes == bytes))
        co_return;
    std::shared_ptr<PhraseStorage> storage = m_storage;
    m_bytes = bytes;
    try {
        // A named function: GCC 12 destroys a lambda built inside a co_await expression twice.
        std::function<QByteArray()> produce = [bytes]() { return bytes; };
        QCoro::Task<> writing = storage->writeUtf8(std::move(produce));
        co_await writing;
    } catch (const std::exception &e) {
        if (self)
            m_bytes.reset();  // what the file holds now is not known
        qCWarning(lcSync, "Sync: the sync state was not saved: %s", e.what());
    }
}

void SyncStateFile::forget()
{
    m_bytes.reset();
    if (std::shared_ptr<CredentialStore> credentials = m_credentials) {
        m_storedToken = std::optional<QString>();
        launchDetached(
            [](std::shared_ptr<CredentialStore> credentials) -> QCoro::Task<> {
                co_await credentials->remove(kCredentialKey);
            }(credentials),
            QStringLiteral("session removal"));
    }
}
