/*
 * Holds every account's sync state as one JSON object in memory and converts single accounts
 * between it and LibraryAccountState. load() fills the object, account() decodes from it, and
 * save() encodes into it and writes the resulting text when it differs from the last text known.
 * An empty m_state means nothing was loaded, which the readers answer with an empty state or
 * false. Both coroutines may outlive the object while they wait for the storage, so they check a
 * QPointer before touching members again.
 */
#include "sync/library_state_file.h"

#include "foundation/json_reading.h"
#include "foundation/logging.h"
#include "foundation/phrase_storage.h"

#include <QPointer>

#include <utility>

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

}  // namespace

LibraryStateFile::LibraryStateFile(std::shared_ptr<PhraseStorage> storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
}

LibraryStateFile::~LibraryStateFile() = default;

QCoro::Task<> LibraryStateFile::load()
{
    if (m_state)
        co_return;
    QPointer<LibraryStateFile> self(this);
    const std::optional<QString> text = co_await m_storage->read();
    // Another load, or a save, may have filled m_state during the wait; putting the text read here
    // over it would lose that state.
    if (!self || m_state)
        co_return;
    Json state = Json::object();
    // The raw text is kept even when it does not parse, so the next save compares with what the
    // file holds. With no file it is empty, which no dump equals, so the first save writes.
    m_savedText = text ? text->toStdString() : std::string();
    if (text) {
        try {
            state = jsonreading::parse(text->toUtf8());
        } catch (const std::exception &e) {
            qCWarning(lcSync, "Library sync: the state file is not JSON (%s); starting from an empty state", e.what());
            state = Json::object();
        }
        if (!state.is_object()) {
            qCWarning(lcSync, "Library sync: the state file holds no object; starting from an empty state");
            state = Json::object();
        }
    }
    m_state = std::move(state);
}

LibraryAccountState LibraryStateFile::account(const QString &email) const
{
    if (!m_state)
        return {};
    const auto found = m_state->find(utf8(email));
    if (found == m_state->end() || !found->is_object())
        return {};
    return decode(*found);
}

LibraryAccountState LibraryStateFile::decode(const Json &object)
{
    LibraryAccountState account;
    auto member = [&object](const char *name) -> const Json * {
        const auto it = object.find(name);
        return it == object.end() ? nullptr : &*it;
    };
    // A cursor of another type, even 5.0, leaves the 0 that together with an empty base marks a
    // first pull.
    if (const Json *cursor = member("cursor"); cursor && cursor->is_number_integer())
        account.cursor = cursor->get<qint64>();
    if (const Json *base = member("base"); base && base->is_object()) {
        account.base.reserve(qsizetype(base->size()));
        for (auto it = base->begin(); it != base->end(); ++it)
            account.base.insert(QString::fromStdString(it.key()), it.value());
    }
    if (const Json *files = member("files"); files && files->is_object()) {
        for (auto it = files->begin(); it != files->end(); ++it) {
            if (it->is_string())
                account.files.insert(QString::fromStdString(it.key()), jsonreading::text(*it));
        }
    }
    for (const auto &[name, set] :
         {std::pair{"confirmed", &account.confirmed}, std::pair{"deleted", &account.deleted}}) {
        const Json *list = member(name);
        if (!list || !list->is_array())
            continue;
        for (const Json &key : *list) {
            if (key.is_string())
                set->insert(jsonreading::text(key));
        }
    }
    if (const Json *aliases = member("defaultAliases"); aliases && aliases->is_object()) {
        for (auto it = aliases->begin(); it != aliases->end(); ++it) {
            if (it->is_object() && it->contains("id") && (*it)["id"].is_string())
                account.defaultAliases[it.key()] = *it;
        }
    }
    return account;
}

void LibraryStateFile::encode(const LibraryAccountState &state, Json &object)
{
    if (!object.is_object())
        object = Json::object();
    object["cursor"] = state.cursor;
    object["base"] = snapshotJson(state.base);
    // The keys differ already: each member goes in without a search.
    Json files = Json::object();
    // ordered_json keeps an object's members in a vector, so operator[] would scan the earlier
    // ones for each file and the cost would grow with the square of their number.
    auto &fileMembers = files.get_ref<Json::object_t &>();
    fileMembers.reserve(size_t(state.files.size()));
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it)
        fileMembers.emplace_back(utf8(it.key()), utf8(it.value()));
    object["files"] = std::move(files);
    for (const auto &[name, set] : {std::pair{"confirmed", &state.confirmed}, std::pair{"deleted", &state.deleted}}) {
        // A QSet has no fixed order. Unsorted, the same keys could dump to a different text and
        // make save() write the file for nothing.
        QStringList keys(set->begin(), set->end());
        keys.sort();
        Json list = Json::array();
        for (const QString &key : std::as_const(keys))
            list.push_back(utf8(key));
        object[name] = std::move(list);
    }
    object["defaultAliases"] = state.defaultAliases;
}

QCoro::Task<> LibraryStateFile::save(QString email, const LibraryAccountState &state)
{
    if (!m_state)
        m_state = Json::object();
    // A new account's member starts as null, and encode() turns it into an object. The caller's
    // state is read only here, before the first wait, so it may change while the write runs.
    encode(state, (*m_state)[utf8(email)]);
    std::string text = m_state->dump();
    if (text == m_savedText)
        co_return;
    // Set before the write starts: writes to the file run in the order they were asked for.
    m_savedText = text;
    QPointer<LibraryStateFile> self(this);
    try {
        QCoro::Task<> writing = m_storage->write(QString::fromStdString(text));
        co_await writing;
    } catch (...) {
        // An empty string differs from every dump, so the next save writes even if the state has
        // not changed.
        if (self)
            m_savedText.clear();  // what the file holds now is not known
        throw;
    }
}

bool LibraryStateFile::recordsFile(const QString &email, const QStringList &keys) const
{
    if (!m_state)
        return false;
    const auto account = m_state->find(utf8(email));
    if (account == m_state->end() || !account->is_object())
        return false;
    const auto files = account->find("files");
    if (files == account->end() || !files->is_object())
        return false;
    // One match is enough; an empty list of keys gives false.
    for (const QString &key : keys) {
        if (files->contains(utf8(key)))
            return true;
    }
    return false;
}

void LibraryStateFile::forget()
{
    m_state.reset();
    m_savedText.clear();
}
