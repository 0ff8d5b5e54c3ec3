/*
 * Turns phrases, their attachments and their groups into JSON and back, and makes changed copies
 * of them. Writing goes through toJson(), which adds keys in a fixed order and leaves out optional
 * ones that hold nothing. Reading through fromJson() is strict about required keys and throws
 * RecordFormatError, while a malformed attachment entry is dropped without failing its phrase. The
 * values have no setters, so a change means a new value from copyWith(). Copies of a phrase share
 * one data block, whose lower-case text is filled in on first use under a small atomic state
 * machine.
 */
#include "models/phrase.h"

#include "foundation/json_reading.h"

#include <QHash>

#include <thread>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

// The size is passed along, so a zero character inside the text does not cut it short.
std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

QString fromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// An empty text is accepted; only a missing key or another JSON type throws. The type is checked
// first because get_ref would otherwise throw the JSON library's own exception.
QString requiredText(const ordered_json &object, const char *record, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw RecordFormatError(std::string(record) + ": \"" + key + "\" must be a text");
    return fromUtf8(it->get_ref<const std::string &>());
}

// find() on a non-object just returns end(), so without this check an array would be reported as
// lacking "id".
void requireObject(const ordered_json &value, const char *record)
{
    if (!value.is_object())
        throw RecordFormatError(std::string(record) + ": not an object");
}

}  // namespace

// tryParse() compares against the literal "video", so the two spellings must stay the same.
QString attachmentKindName(AttachmentKind kind)
{
    return kind == AttachmentKind::video ? QStringLiteral("video") : QStringLiteral("file");
}

QString attachmentKindText(AttachmentKind kind) { return QStringLiteral("AttachmentKind.") + attachmentKindName(kind); }

// ---- PhraseAttachment ----

PhraseAttachment::PhraseAttachment(QString name, AttachmentKind kind, QString title, qint64 size)
    : m_name(std::move(name)), m_kind(kind), m_title(std::move(title)), m_size(size)
{
}

PhraseAttachment PhraseAttachment::copyWith(const Changes &c) const
{
    return PhraseAttachment(c.name.value_or(m_name), c.kind.value_or(m_kind), c.title.value_or(m_title),
                            c.size.value_or(m_size));
}

ordered_json PhraseAttachment::toJson() const
{
    ordered_json j = ordered_json::object();
    j["name"] = utf8(m_name);
    j["kind"] = utf8(attachmentKindName(m_kind));
    j["title"] = utf8(m_title);
    // A size of 0 or below is left out and reads back as 0, that is, unknown.
    if (m_size > 0)
        j["size"] = m_size;
    return j;
}

// Only the name is essential; the other keys fall back. For example {"name": "a.pdf", "kind":
// "audio"} gives a file titled "a.pdf" with size 0.
std::optional<PhraseAttachment> PhraseAttachment::tryParse(const ordered_json &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string() || name->get_ref<const std::string &>().empty())
        return std::nullopt;
    const QString storedName = fromUtf8(name->get_ref<const std::string &>());
    const auto kind = value.find("kind");
    const bool video = kind != value.end() && kind->is_string() && kind->get_ref<const std::string &>() == "video";
    QString title = storedName;
    const auto t = value.find("title");
    if (t != value.end() && t->is_string() && !t->get_ref<const std::string &>().empty())
        title = fromUtf8(t->get_ref<const std::string &>());
    qint64 size = 0;
    const auto s = value.find("size");
    if (s != value.end() && s->is_number())
        size = jsonreading::truncatedInt(*s);
    return PhraseAttachment(storedName, video ? AttachmentKind::video : AttachmentKind::file, title, size);
}

// Mixes the same four fields that operator== compares, so equal attachments hash alike. Hashing
// anything the comparison ignores would break lookups.
size_t qHash(const PhraseAttachment &a, size_t seed)
{
    return qHashMulti(seed, a.name(), int(a.kind()), a.title(), a.size());
}

// ---- Phrase ----

Phrase::Phrase() : d(std::make_shared<Data>()) {}

Phrase::Phrase(QString id, QString groupId, QString content, QStringList images, QList<PhraseAttachment> attachments)
    : d(std::make_shared<Data>(std::move(id), std::move(groupId), std::move(content), std::move(images),
                               std::move(attachments)))
{
}

const QString &Phrase::lowerContent() const
{
    // The acquire pairs with the release store of 2 below, so a thread that sees 2 also sees the
    // finished text.
    if (d->lowerState.load(std::memory_order_acquire) == 2)
        return d->lowerContent;
    int none = 0;
    // Of the threads arriving at state 0, one moves it to 1 and writes the text; the others must
    // not touch it meanwhile.
    if (d->lowerState.compare_exchange_strong(none, 1, std::memory_order_acquire)) {
        try {
            // toLower shares the text when nothing changes, so this costs memory only for mixed case.
            d->lowerContent = d->content.toLower();
        } catch (...) {
            // Back to 0, so that a later call can claim the work again.
            d->lowerState.store(0, std::memory_order_release);
            throw;
        }
        d->lowerState.store(2, std::memory_order_release);
    } else {
        while (d->lowerState.load(std::memory_order_acquire) != 2)
            std::this_thread::yield();
    }
    return d->lowerContent;
}

QStringList Phrase::sendFileNames() const
{
    QStringList names = d->images;
    // Room for both lists at once: 2 pictures and 1 attachment give 3 names, the same number as
    // fileCount().
    names.reserve(d->images.size() + d->attachments.size());
    for (const PhraseAttachment &a : d->attachments)
        names.append(a.name());
    return names;
}

// Even with no changes given, the result has its own data block: it does not equal the original,
// and its lower-case text is made anew.
Phrase Phrase::copyWith(const PhraseChanges &c) const
{
    return Phrase(d->id, c.groupId.value_or(d->groupId), c.content.value_or(d->content), c.images.value_or(d->images),
                  c.attachments.value_or(d->attachments));
}

ordered_json Phrase::toJson() const
{
    ordered_json j = ordered_json::object();
    j["id"] = utf8(d->id);
    j["groupId"] = utf8(d->groupId);
    j["content"] = utf8(d->content);
    if (!d->images.isEmpty()) {
        ordered_json images = ordered_json::array();
        for (const QString &name : d->images)
            images.push_back(utf8(name));
        j["images"] = std::move(images);
    }
    if (!d->attachments.isEmpty()) {
        ordered_json attachments = ordered_json::array();
        for (const PhraseAttachment &a : d->attachments)
            attachments.push_back(a.toJson());
        j["attachments"] = std::move(attachments);
    }
    return j;
}

Phrase Phrase::fromJson(const ordered_json &value)
{
    requireObject(value, "phrase");
    QString id = requiredText(value, "phrase", "id");
    QString groupId = requiredText(value, "phrase", "groupId");
    QString content = requiredText(value, "phrase", "content");
    QStringList images;
    const auto im = value.find("images");
    // A missing key and null both mean no pictures, but one entry that is not a text rejects the
    // whole phrase.
    if (im != value.end() && !im->is_null()) {
        if (!im->is_array())
            throw RecordFormatError("phrase: \"images\" must be a list of texts");
        images.reserve(qsizetype(im->size()));
        for (const ordered_json &name : *im) {
            if (!name.is_string())
                throw RecordFormatError("phrase: \"images\" must be a list of texts");
            images.append(fromUtf8(name.get_ref<const std::string &>()));
        }
    }
    QList<PhraseAttachment> attachments;
    const auto at = value.find("attachments");
    if (at != value.end() && !at->is_null()) {
        if (!at->is_array())
            throw RecordFormatError("phrase: \"attachments\" must be a list");
        for (const ordered_json &entry : *at) {
            // Entries without a usable name are skipped and the rest keep their order: three
            // entries with a bad second one give two attachments.
            if (auto a = PhraseAttachment::tryParse(entry))
                attachments.append(std::move(*a));
        }
    }
    return Phrase(std::move(id), std::move(groupId), std::move(content), std::move(images), std::move(attachments));
}

// ---- PhraseGroup ----

PhraseGroup::PhraseGroup(QString id, QString name, std::optional<QString> parentId)
    : m_id(std::move(id)), m_name(std::move(name)), m_parentId(std::move(parentId))
{
}

// The id stays, so child groups that name it as their parent still find it after a rename.
PhraseGroup PhraseGroup::copyWith(QString name) const { return PhraseGroup(m_id, std::move(name), m_parentId); }

ordered_json PhraseGroup::toJson() const
{
    ordered_json j = ordered_json::object();
    j["id"] = utf8(m_id);
    j["name"] = utf8(m_name);
    // Presence decides, not content: a parent id that is an empty text is still written.
    if (m_parentId)
        j["parentId"] = utf8(*m_parentId);
    return j;
}

PhraseGroup PhraseGroup::fromJson(const ordered_json &value)
{
    requireObject(value, "group");
    QString id = requiredText(value, "group", "id");
    QString name = requiredText(value, "group", "name");
    std::optional<QString> parentId;
    const auto p = value.find("parentId");
    // Missing or null leaves the group top-level; an empty text counts as a parent, so
    // isTopLevel() is then false.
    if (p != value.end() && !p->is_null()) {
        if (!p->is_string())
            throw RecordFormatError("group: \"parentId\" must be a text");
        parentId = fromUtf8(p->get_ref<const std::string &>());
    }
    return PhraseGroup(std::move(id), std::move(name), std::move(parentId));
}
