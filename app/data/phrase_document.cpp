#include "data/phrase_document.h"

#include "foundation/huge_pages.h"
#include "foundation/json_reading.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <QThread>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

static_assert(kPhraseDocumentPadding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace dom = simdjson::dom;

constexpr size_t kMaxDepth = size_t(jsonreading::kMaxDepth);
constexpr size_t kPhrasesPerPart = 4000;
const std::string kTooDeep = "JSON text nests deeper than " + std::to_string(kMaxDepth) + " levels";

[[noreturn]] void fail(const std::string &message) { throw RecordFormatError(message); }

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string_view textOf(dom::element e)
{
    std::string_view s;
    return e.get_string().get(s) == simdjson::SUCCESS ? s : std::string_view();
}

// A text field of a record; a later key of the same name replaces an earlier one, as it does in
// a JSON tree.
struct TextField {
    enum State { missing, text, null, wrong } state = missing;
    std::string_view value;
    void set(dom::element e)
    {
        switch (e.type()) {
        case dom::element_type::STRING:
            state = text;
            value = textOf(e);
            break;
        case dom::element_type::NULL_VALUE:
            state = null;
            break;
        default:
            state = wrong;
        }
    }
};

// A JSON number as a 64-bit integer, a fraction truncated toward zero, clamped to the range.
qint64 toInt64(dom::element e)
{
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    if (e.get_int64().get(i) == simdjson::SUCCESS)
        return i;
    if (e.get_uint64().get(u) == simdjson::SUCCESS)
        return u > uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    if (e.get_double().get(d) == simdjson::SUCCESS)
        return jsonreading::truncatedInt(d);
    return 0;
}

// As PhraseAttachment::tryParse reads a tree: nothing unless a map with a non-empty "name".
std::optional<PhraseAttachment> readAttachment(dom::element e)
{
    dom::object object;
    if (e.get_object().get(object))
        return std::nullopt;
    std::optional<dom::element> name, kind, title, size;
    for (const dom::key_value_pair field : object) {
        if (field.key == "name")
            name = field.value;
        else if (field.key == "kind")
            kind = field.value;
        else if (field.key == "title")
            title = field.value;
        else if (field.key == "size")
            size = field.value;
    }
    if (!name || !name->is_string() || textOf(*name).empty())
        return std::nullopt;
    const QString storedName = qstr(textOf(*name));
    const bool video = kind && kind->is_string() && textOf(*kind) == "video";
    const QString shownTitle =
        title && title->is_string() && !textOf(*title).empty() ? qstr(textOf(*title)) : storedName;
    const qint64 bytes = size && size->is_number() ? toInt64(*size) : 0;
    return PhraseAttachment(storedName, video ? AttachmentKind::video : AttachmentKind::file, shownTitle, bytes);
}

PhraseGroup readGroup(dom::element e, std::string_view *idText)
{
    dom::object object;
    if (e.get_object().get(object))
        fail("group: not an object");
    TextField id, name, parent;
    for (const dom::key_value_pair field : object) {
        if (field.key == "id")
            id.set(field.value);
        else if (field.key == "name")
            name.set(field.value);
        else if (field.key == "parentId")
            parent.set(field.value);
    }
    if (id.state != TextField::text)
        fail("group: \"id\" must be a text");
    if (name.state != TextField::text)
        fail("group: \"name\" must be a text");
    if (parent.state == TextField::wrong)
        fail("group: \"parentId\" must be a text");
    std::optional<QString> parentId;
    if (parent.state == TextField::text)
        parentId = qstr(parent.value);
    *idText = id.value;
    return PhraseGroup(qstr(id.value), qstr(name.value), std::move(parentId));
}

// Group ids as texts, so that the phrases of one group share one copy of its id.
using GroupIds = std::unordered_map<std::string_view, QString>;

const QString &groupIdText(std::string_view id, const GroupIds &known, GroupIds &more)
{
    if (const auto it = known.find(id); it != known.end())
        return it->second;
    auto [it, added] = more.try_emplace(id);
    if (added)
        it->second = qstr(id);
    return it->second;
}

Phrase readPhrase(dom::element e, const GroupIds &known, GroupIds &more)
{
    dom::object object;
    if (e.get_object().get(object))
        fail("phrase: not an object");
    TextField id, groupId, content;
    std::optional<dom::element> images, attachments;
    for (const dom::key_value_pair field : object) {
        if (field.key == "id")
            id.set(field.value);
        else if (field.key == "groupId")
            groupId.set(field.value);
        else if (field.key == "content")
            content.set(field.value);
        else if (field.key == "images")
            images = field.value;
        else if (field.key == "attachments")
            attachments = field.value;
    }
    if (id.state != TextField::text)
        fail("phrase: \"id\" must be a text");
    if (groupId.state != TextField::text)
        fail("phrase: \"groupId\" must be a text");
    if (content.state != TextField::text)
        fail("phrase: \"content\" must be a text");
    QStringList imageNames;
    if (images && !images->is_null()) {
        dom::array list;
        if (images->get_array().get(list))
            fail("phrase: \"images\" must be a list of texts");
        imageNames.reserve(qsizetype(list.size()));
        for (const dom::element name : list) {
            if (!name.is_string())
                fail("phrase: \"images\" must be a list of texts");
            imageNames.append(qstr(textOf(name)));
        }
    }
    QList<PhraseAttachment> files;
    if (attachments && !attachments->is_null()) {
        dom::array list;
        if (attachments->get_array().get(list))
            fail("phrase: \"attachments\" must be a list");
        for (const dom::element entry : list) {
            if (auto a = readAttachment(entry))
                files.append(std::move(*a));
        }
    }
    return Phrase(qstr(id.value), groupIdText(groupId.value, known, more), qstr(content.value), std::move(imageNames),
                  std::move(files));
}

// The phrases of the list, built in parts on several threads (the texts' conversion is most of
// the work). The first failure in list order wins, as if read one by one.
QList<Phrase> readPhrases(dom::array list, const GroupIds &known)
{
    std::vector<dom::element> items;
    items.reserve(list.size());
    for (const dom::element item : list)
        items.push_back(item);
    const size_t count = items.size();
    const size_t parts = std::clamp<size_t>((count + kPhrasesPerPart - 1) / kPhrasesPerPart, 1,
                                            size_t(std::max(1, QThread::idealThreadCount())));
    struct Part {
        size_t from, to;
        QList<Phrase> phrases;
        std::string error;
    };
    std::vector<Part> results;
    for (size_t part = 0; part < parts; ++part)
        results.push_back({count * part / parts, count * (part + 1) / parts, {}, {}});
    auto readPart = [&items, &known](Part &part) {
        GroupIds more;
        part.phrases.reserve(qsizetype(part.to - part.from));
        try {
            for (size_t i = part.from; i < part.to; ++i)
                part.phrases.append(readPhrase(items[i], known, more));
        } catch (const RecordFormatError &e) {
            part.error = e.what();
        }
    };
    if (parts == 1)
        readPart(results.front());
    else
        QtConcurrent::blockingMap(results, readPart);
    QList<Phrase> phrases;
    phrases.reserve(qsizetype(count));
    for (Part &part : results) {
        if (!part.error.empty())
            fail(part.error);
        phrases.append(std::move(part.phrases));
    }
    return phrases;
}

PhraseDocument readDocument(dom::element root)
{
    dom::object object;
    if (root.get_object().get(object))
        fail("the document is not a JSON object");
    PhraseDocument doc;
    bool sawGroups = false, sawPhrases = false;
    GroupIds groupIds;
    for (const dom::key_value_pair field : object) {
        if (field.key == "groups") {
            dom::array list;
            if (field.value.get_array().get(list))
                fail("\"groups\" is not a list");
            doc.groups.clear();
            groupIds.clear();
            doc.groups.reserve(qsizetype(list.size()));
            for (const dom::element g : list) {
                std::string_view id;
                doc.groups.append(readGroup(g, &id));
                groupIds.try_emplace(id, doc.groups.back().id());
            }
            sawGroups = true;
        } else if (field.key == "phrases") {
            dom::array list;
            if (field.value.get_array().get(list))
                fail("\"phrases\" is not a list");
            doc.phrases = readPhrases(list, groupIds);
            sawPhrases = true;
        }
    }
    if (!sawGroups)
        fail("\"groups\" is not a list");
    if (!sawPhrases)
        fail("\"phrases\" is not a list");
    return doc;
}

using nlohmann::ordered_json;

// Checks the grammar and the nesting depth, building nothing; keeps the reader's message.
class GrammarCheck : public nlohmann::json_sax<ordered_json> {
public:
    std::string error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool key(string_t &) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        error = e.what();
        return false;
    }

private:
    bool enter()
    {
        if (++m_depth <= kMaxDepth)
            return true;
        error = kTooDeep;
        return false;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }
    size_t m_depth = 0;
};

// The reading of a document the fast reader refused: through a JSON tree and the records' own
// fromJson, as documents were read before the fast reader. It names the same fault as before for
// a broken document, and reads the few valid ones the fast reader refuses (integers beyond 64
// bits) as before.
PhraseDocument readThroughTree(const char *begin, const char *end)
{
    GrammarCheck check;
    if (!ordered_json::sax_parse(begin, end, &check, nlohmann::detail::input_format_t::json, true))
        fail(check.error.empty() ? "not a valid document" : check.error);
    const ordered_json root = ordered_json::parse(begin, end);
    if (!root.is_object())
        fail("the document is not a JSON object");
    const auto groups = root.find("groups");
    if (groups == root.end() || !groups->is_array())
        fail("\"groups\" is not a list");
    const auto phrases = root.find("phrases");
    if (phrases == root.end() || !phrases->is_array())
        fail("\"phrases\" is not a list");
    PhraseDocument doc;
    for (const ordered_json &g : *groups)
        doc.groups.append(PhraseGroup::fromJson(g));
    for (const ordered_json &p : *phrases)
        doc.phrases.append(Phrase::fromJson(p));
    return doc;
}

// simdjson checks the whole document (grammar, UTF-8, depth) before any record is built; a
// document it refuses for any other reason than its depth goes the way documents went before.
PhraseDocument parse(const char *data, size_t size, bool padded)
{
    // A byte-order mark is skipped, as JSON readers do.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    simdjson::dom::parser parser;
    if (parser.allocate(size, kMaxDepth) != simdjson::SUCCESS || parser.doc.allocate(size) != simdjson::SUCCESS)
        return readThroughTree(data, data + size);
    // The parser's buffers are sized for the worst case and filled once from the start; the
    // smallest sizes simdjson gives them for this capacity.
    adviseHugePages(parser.implementation->structural_indexes.get(), size * sizeof(uint32_t));
    adviseHugePages(parser.doc.tape.get(), (size + 3) * sizeof(uint64_t));
    adviseHugePages(parser.doc.string_buf.get(), 5 * size / 3);
    dom::element root;
    const simdjson::error_code error = parser.parse(data, size, !padded).get(root);
    if (error == simdjson::DEPTH_ERROR)
        fail(kTooDeep);
    if (error != simdjson::SUCCESS)
        return readThroughTree(data, data + size);
    return readDocument(root);
}

void appendText(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    const char *p = utf8.constData();
    const char *end = p + utf8.size();
    const char *run = p;
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\b':
            out.append("\\b", 2);
            break;
        case '\f':
            out.append("\\f", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(esc, 6);
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

void appendGroup(QByteArray &out, const PhraseGroup &g)
{
    out.append("{\"id\":");
    appendText(out, g.id());
    out.append(",\"name\":");
    appendText(out, g.name());
    if (g.parentId()) {
        out.append(",\"parentId\":");
        appendText(out, *g.parentId());
    }
    out.append('}');
}

void appendPhrase(QByteArray &out, const Phrase &p)
{
    out.append("{\"id\":");
    appendText(out, p.id());
    out.append(",\"groupId\":");
    appendText(out, p.groupId());
    out.append(",\"content\":");
    appendText(out, p.content());
    if (!p.images().isEmpty()) {
        out.append(",\"images\":[");
        for (qsizetype i = 0; i < p.images().size(); ++i) {
            if (i)
                out.append(',');
            appendText(out, p.images()[i]);
        }
        out.append(']');
    }
    if (!p.attachments().isEmpty()) {
        out.append(",\"attachments\":[");
        for (qsizetype i = 0; i < p.attachments().size(); ++i) {
            const PhraseAttachment &a = p.attachments()[i];
            out.append(i ? ",{\"name\":" : "{\"name\":");
            appendText(out, a.name());
            out.append(",\"kind\":");
            appendText(out, attachmentKindName(a.kind()));
            out.append(",\"title\":");
            appendText(out, a.title());
            if (a.size() > 0) {
                out.append(",\"size\":");
                out.append(QByteArray::number(a.size()));
            }
            out.append('}');
        }
        out.append(']');
    }
    out.append('}');
}

}  // namespace

PhraseDocument parsePhraseDocument(const char *data, size_t size) { return parse(data, size, true); }

PhraseDocument parsePhraseDocument(const QByteArray &utf8)
{
    return parse(utf8.constData(), size_t(utf8.size()), false);
}

QByteArray encodePhraseDocument(const QList<PhraseGroup> &groups, const QList<Phrase> &phrases)
{
    qsizetype estimate = 32 + groups.size() * 96;
    for (const Phrase &p : phrases)
        estimate += 96 + p.content().size() * 3 + p.images().size() * 32 + p.attachments().size() * 128;
    QByteArray out;
    out.reserve(estimate);
    out.append("{\"groups\":[");
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (i)
            out.append(',');
        appendGroup(out, groups[i]);
    }
    out.append("],\"phrases\":[");
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        if (i)
            out.append(',');
        appendPhrase(out, phrases[i]);
    }
    out.append("]}");
    return out;
}
