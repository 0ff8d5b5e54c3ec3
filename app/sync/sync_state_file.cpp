#include "sync/sync_state_file.h"

#include "embedder/services/credential_store.h"
#include "foundation/detached.h"
#include "foundation/file_storage.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/shared_completion.h"
#include "sync/sync_merge.h"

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

// Whether b holds a's entries in a's order, each the very value a holds or, when alike is set, one
// equal to it.
bool sameEntries(const SyncSnapshot &a, const SyncSnapshot &b, bool alike = false)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    auto other = b.begin();
    for (const SyncSnapshot::Entry &e : a) {
        if (e.value != other->value && !(alike && SyncMerge::same(e.value.get(), other->value.get())))
            return false;
        if (e.key != other->key)
            return false;
        ++other;
    }
    return true;
}

// Whether b is a but for the base and the time of the last sync.
bool sameMembers(const SyncState &a, const SyncState &b)
{
    return a.email == b.email && a.cursor == b.cursor && a.uploaded == b.uploaded && a.phantoms == b.phantoms
        && a.reconcileBackedUp == b.reconcileBackedUp && a.reconcileBackupFile == b.reconcileBackupFile
        && a.info == b.info && a.guest == b.guest;
}

// The small file's text: the account and the time of its last sync.
QByteArray timeText(const QString &email, const QDateTime &lastSync)
{
    Json json = Json::object();
    json["email"] = jsonreading::utf8(email);
    json["lastSync"] = lastSync.toMSecsSinceEpoch();
    return QByteArray::fromStdString(json.dump());
}

// The time the small file holds for the account; none for another account or a file that does
// not read as one.
std::optional<QDateTime> timeFor(const QByteArray &text, const QString &email)
{
    try {
        const Json json = jsonreading::parse(text);
        if (!json.is_object())
            throw stateFault(QStringLiteral("not an object"));
        const std::optional<QString> owner = optionalText(memberOrNull(json, "email"), "email");
        const Json &lastSync = memberOrNull(json, "lastSync");
        if (!owner || owner->trimmed().toLower() != email || lastSync.is_null())
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(wholeNumber(lastSync, "lastSync"));
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: the time of the last sync is not readable: %s", e.what());
        return std::nullopt;
    }
}

}  // namespace

namespace {

std::string textJson(const std::optional<QString> &t)
{
    return t ? Json(jsonreading::utf8(*t)).dump() : std::string("null");
}

std::string textsJson(const QStringList &list)
{
    Json json = Json::array();
    for (const QString &t : list)
        json.push_back(jsonreading::utf8(t));
    return json.dump();
}

// The members before the base's value, and those after it.
std::string headJson(const SyncState &s)
{
    return "{\"email\":" + textJson(s.email) + ",\"cursor\":" + std::to_string(s.cursor) + ",\"base\":";
}

std::string tailJson(const SyncState &s)
{
    std::string out = ",\"uploaded\":" + textsJson(s.uploaded);
    out += ",\"phantoms\":" + textsJson(s.phantoms);
    out += ",\"lastSync\":" + (s.lastSync ? std::to_string(s.lastSync->toMSecsSinceEpoch()) : std::string("null"));
    out += ",\"reconcileBackedUp\":" + std::to_string(s.reconcileBackedUp);
    out += ",\"reconcileBackupFile\":" + textJson(s.reconcileBackupFile);
    out += ",\"info\":" + (s.info ? s.info->toJson().dump() : std::string("null"));
    out += ",\"guest\":" + std::string(s.guest ? "true" : "false");
    out += '}';
    return out;
}

void append(QByteArray &out, const std::string &text) { out.append(text.data(), qsizetype(text.size())); }

}  // namespace

// The file's text as last encoded, with where the base's value and each of its entries' members
// sit in it. Encoding again copies the base's value whole while its entries are the very same
// values, and otherwise the member of every entry whose value is the very one encoded then, so a
// run that changed a few entries encodes only those. The text of the write before that one is
// kept to be written over: on this kind of machine fresh pages cost more than the copying.
struct SyncStateFile::BaseText {
    SyncSnapshot base;
    QByteArray bytes;
    qsizetype baseBegin = 0;
    qsizetype baseEnd = 0;
    std::vector<std::pair<qsizetype, qsizetype>> members;  // offset from baseBegin and length, per position
    QByteArray spare;
    bool valid = false;

    QByteArray encode(const SyncState &state)
    {
        QByteArray out = std::exchange(spare, QByteArray());
        if (!out.isDetached())
            out = QByteArray();
        out.resize(0);
        out.reserve(valid ? bytes.size() + 4096 : state.base.size() * 96 + 4096);
        append(out, headJson(state));
        const qsizetype begin = out.size();
        std::vector<std::pair<qsizetype, qsizetype>> placed;
        if (valid && sameEntries(base, state.base)) {
            out.append(bytes.constData() + baseBegin, baseEnd - baseBegin);
            placed = std::move(members);
        } else {
            placed.resize(size_t(state.base.positionCount()));
            std::string member;
            out.append('{');
            bool first = true;
            qsizetype hint = 0;
            for (qsizetype pos = 0; pos < state.base.positionCount(); ++pos) {
                const SyncSnapshot::Entry &e = state.base.at(pos);
                if (!e.value)
                    continue;
                if (!first)
                    out.append(',');
                first = false;
                const qsizetype start = out.size();
                const qsizetype old = valid ? base.findMatch(state.base, pos, hint) : -1;
                if (old >= 0)
                    hint = old + 1;
                if (old >= 0 && base.at(old).value == e.value) {
                    const auto [offset, length] = members[size_t(old)];
                    out.append(bytes.constData() + baseBegin + offset, length);
                } else {
                    member.clear();
                    appendSnapshotEntryJson(member, e);
                    append(out, member);
                }
                placed[size_t(pos)] = {start - begin, out.size() - start};
            }
            out.append('}');
        }
        const qsizetype end = out.size();
        append(out, tailJson(state));
        spare = std::exchange(bytes, out);
        base = state.base;
        baseBegin = begin;
        baseEnd = end;
        members = std::move(placed);
        valid = true;
        return out;
    }
};

QByteArray SyncState::encode(const std::string *baseText) const
{
    std::string out = headJson(*this);
    if (baseText)
        out += *baseText;
    else
        appendSnapshotJson(out, base);
    out += tailJson(*this);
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
                             Capture capture, std::shared_ptr<PhraseStorage> timeStorage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_credentials(std::move(credentials)),
      m_capture(std::move(capture)), m_timeStorage(std::move(timeStorage)), m_baseText(std::make_shared<BaseText>())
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
    std::shared_ptr<PhraseStorage> timeStorage = m_timeStorage;
    std::optional<QString> text;
    try {
        text = co_await storage->read();
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: the sync state is not readable: %s", e.what());
    }
    std::optional<QByteArray> timeBytes;
    bool timeRead = false;
    if (timeStorage) {
        try {
            timeBytes = co_await timeStorage->readUtf8();
            timeRead = true;
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Sync: the time of the last sync is not readable: %s", e.what());
        }
    }
    Loaded loaded;
    if (!self)
        co_return loaded;
    if (timeRead)
        m_timeBytes = timeBytes.value_or(QByteArray());
    if (!text)
        co_return loaded;
    const QByteArray bytes = text->toUtf8();
    m_bytes = bytes;
    SyncState::Decoded decoded = SyncState::decode(bytes);
    if (decoded.fault)
        qCWarning(lcSync, "Sync: the sync state is read only in part: %s", qUtf8Printable(*decoded.fault));
    const std::optional<QDateTime> fileTime = decoded.state.lastSync;
    if (timeBytes && !timeBytes->isEmpty() && decoded.state.email) {
        // A newer time kept beside the state file, for the same account.
        const std::optional<QDateTime> kept = timeFor(*timeBytes, *decoded.state.email);
        if (kept && (!decoded.state.lastSync || *kept > *decoded.state.lastSync))
            decoded.state.lastSync = kept;
    }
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
    if (loaded.whole && !loaded.needsRewrite) {
        // A file whose members around the base are as this program writes them is this state's
        // text: a save that changes nothing (or only the time) leaves it alone.
        SyncState inFile = decoded.state;
        inFile.lastSync = fileTime;
        const std::string head = headJson(inFile);
        const std::string tail = tailJson(inFile);
        if (bytes.startsWith(QByteArrayView(head.data(), qsizetype(head.size())))
            && bytes.endsWith(QByteArrayView(tail.data(), qsizetype(tail.size()))))
            m_written = std::move(inFile);
    }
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
    // A state that is the one last written, its base made of the very same values, is not
    // encoded at all; when only the time of the last sync moved, that goes into the small file.
    // Otherwise the base, by far the largest member, is encoded again only where its entries
    // changed. (Writes run one at a time, so one worker at a time uses the kept text.)
    auto state = std::make_shared<const SyncState>(m_capture.state());
    bool written = m_bytes && m_written && sameMembers(*m_written, *state);
    if (written && !sameEntries(m_written->base, state->base)) {
        // Equal entries that are other values (the base read at start, the snapshot that a run
        // made of the same store): the file holds them already. The written state takes them on,
        // so the next save finds them the same at once.
        written = sameEntries(m_written->base, state->base, true);
        if (written)
            m_written->base = state->base;
    }
    const bool timeApart = m_timeStorage && state->email && state->lastSync;
    if (!written || (m_written->lastSync != state->lastSync && !timeApart)) {
        std::shared_ptr<BaseText> kept = m_baseText;
        QFuture<QByteArray> encoding = QtConcurrent::run([state, kept]() { return kept->encode(*state); });
        QByteArray bytes = co_await encoding;
        if (!self)
            co_return;
        if (!m_bytes || *m_bytes != bytes) {
            // The small file goes first: killed in between, both files hold the older state.
            QCoro::Task<> clearing = settleTimeFile(QByteArray());
            co_await clearing;
            if (!self)
                co_return;
            std::shared_ptr<PhraseStorage> storage = m_storage;
            m_bytes = bytes;
            m_written = *state;
            try {
                // A named function: GCC 12 destroys a lambda built inside a co_await expression twice.
                std::function<QByteArray()> produce = [bytes]() { return bytes; };
                QCoro::Task<> writing = storage->writeUtf8(std::move(produce));
                co_await writing;
            } catch (const std::exception &e) {
                if (self) {
                    m_bytes.reset();  // what the file holds now is not known
                    m_written.reset();
                }
                qCWarning(lcSync, "Sync: the sync state was not saved: %s", e.what());
                co_return;
            }
            if (!self)
                co_return;
        }
        m_written = *state;
    }
    const QByteArray time =
        m_written->lastSync == state->lastSync ? QByteArray() : timeText(*state->email, *state->lastSync);
    QCoro::Task<> keeping = settleTimeFile(time);
    co_await keeping;
}

QCoro::Task<> SyncStateFile::settleTimeFile(QByteArray bytes)
{
    QPointer<SyncStateFile> self(this);
    std::shared_ptr<PhraseStorage> storage = m_timeStorage;
    if (!storage || (m_timeBytes && *m_timeBytes == bytes))
        co_return;
    m_timeBytes.reset();
    try {
        if (bytes.isEmpty()) {
            QCoro::Task<> removing = storage->remove();
            co_await removing;
        } else {
            std::function<QByteArray()> produce = [bytes]() { return bytes; };
            QCoro::Task<> writing = storage->writeUtf8(std::move(produce));
            co_await writing;
        }
        if (self)
            m_timeBytes = bytes;
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Sync: the time of the last sync was not saved: %s", e.what());
    }
}

void SyncStateFile::forget()
{
    m_bytes.reset();
    m_written.reset();
    m_timeBytes.reset();
    if (std::shared_ptr<CredentialStore> credentials = m_credentials) {
        m_storedToken = std::optional<QString>();
        launchDetached(
            [](std::shared_ptr<CredentialStore> credentials) -> QCoro::Task<> {
                co_await credentials->remove(kCredentialKey);
            }(credentials),
            QStringLiteral("session removal"));
    }
}
