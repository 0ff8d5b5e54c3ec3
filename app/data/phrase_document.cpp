#include "data/phrase_document.h"

#include "data/json_list_scan.h"
#include "foundation/json_reading.h"
#include "models/phrase_block.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static_assert(kPhraseDocumentPadding >= simdjson::SIMDJSON_PADDING);
static_assert(kPhraseDocumentPadding >= kJsonListScanPadding);

namespace {

namespace dom = simdjson::dom;

constexpr size_t kMaxDepth = size_t(jsonreading::kMaxDepth);
// Parts with fewer phrases allocate them one by one.
constexpr size_t kPhrasesPerBlock = 1000;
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

PhraseGroup readGroup(dom::element e)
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
    return PhraseGroup(qstr(id.value), qstr(name.value), std::move(parentId));
}

// Group ids as texts, so that the phrases of one group share one copy of its id.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using GroupIds = std::unordered_map<std::string, QString, TextHash, std::equal_to<>>;

const QString &groupIdText(std::string_view id, GroupIds &known)
{
    if (const auto it = known.find(id); it != known.end())
        return it->second;
    return known.try_emplace(std::string(id), qstr(id)).first->second;
}

// A phrase's texts and record are placed in `block` when one is given.
Phrase readPhrase(dom::element e, GroupIds &groupIds, PhraseBlock *block)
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
    const QString &group = groupIdText(groupId.value, groupIds);
    if (block)
        return block->phrase(block->fromUtf8(id.value), group, block->fromUtf8(content.value), std::move(imageNames),
                             std::move(files));
    return Phrase(qstr(id.value), group, qstr(content.value), std::move(imageNames), std::move(files));
}

// ---- the document in pieces ----
//
// The document is checked and read in pieces: the top-level object's keys and the punctuation
// between values are read here, and each value (each phrase of the list on its own) is parsed by
// simdjson as a document of its own, the phrases on several threads. The parsers' memory (several
// times the size of what they parse) stays small and is used again from phrase to phrase. A piece
// that simdjson refuses, or punctuation that is not JSON, sends the whole document the way
// documents went before (readThroughTree), so that the verdict and its message are those of the
// whole document; a record's fault counts only once every piece has been checked.

// Finds where JSON values end in bytes followed by kPhraseDocumentPadding readable bytes. It only
// has to find the ends of well-formed values: simdjson checks each value found.
class Splitter {
public:
    Splitter(const char *begin, const char *end) : m_at(begin), m_end(end) {}

    // Skips white space, then takes `c` if it comes next.
    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    bool next(char c)
    {
        skipSpace();
        return m_at != m_end && *m_at == c;
    }
    bool atEnd()
    {
        skipSpace();
        return m_at == m_end;
    }
    // The value after white space; false when none starts there or the bytes end inside it.
    bool value(JsonPiece *out)
    {
        skipSpace();
        const char *begin = m_at;
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"':
            if (!skipText())
                return false;
            break;
        case '{':
        case '[':
            for (size_t depth = 0;;) {
                if (m_at == m_end)
                    return false;
                const char c = *m_at;
                if (c == '"') {
                    if (!skipText())
                        return false;
                    continue;
                }
                ++m_at;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    break;
            }
            break;
        case ',':
        case ':':
        case '}':
        case ']':
            return false;
        default:  // a number or a literal, as far as the next punctuation
            while (m_at != m_end && !isJsonSpace(*m_at) && !std::strchr(",:{}[]\"", *m_at))
                ++m_at;
        }
        *out = {begin, size_t(m_at - begin)};
        return true;
    }
    // The items of a list whose '[' was just taken, up to and past its ']'.
    bool items(std::vector<JsonItemRun> *out)
    {
        const char *close = scanJsonList(m_at, m_end, out);
        if (!close)
            return false;
        m_at = close + 1;
        return true;
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && isJsonSpace(*m_at))
            ++m_at;
    }
    // From an opening quote to past the closing one.
    bool skipText()
    {
        const char *p = m_at + 1;
        while (p < m_end) {
#ifdef __SSE2__
            // The padding makes 16 bytes readable from any position before the end.
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int hits = _mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
            if (!hits) {
                p += 16;
                continue;
            }
            p += std::countr_zero(unsigned(hits));
            if (p >= m_end)
                break;
#else
            if (*p != '"' && *p != '\\') {
                ++p;
                continue;
            }
#endif
            if (*p == '"') {
                m_at = p + 1;
                return true;
            }
            p += 2;  // an escaped character
        }
        return false;
    }

    const char *m_at;
    const char *m_end;
};

// A field of the top-level object.
struct Field {
    std::string name;
    JsonPiece value;
    bool list = false;  // a "phrases" list, read from its items
    std::vector<JsonItemRun> items;
};

// The top-level object's fields, its keys read by `parser`; nullopt when the punctuation is not
// JSON or simdjson refuses a key.
std::optional<std::vector<Field>> splitDocument(const char *begin, const char *end, dom::parser &parser)
{
    Splitter doc(begin, end);
    std::vector<Field> fields;
    if (!doc.take('{'))
        return std::nullopt;
    if (doc.take('}'))
        return doc.atEnd() ? std::optional(std::move(fields)) : std::nullopt;
    do {
        Field field;
        JsonPiece key;
        std::string_view name;
        if (!doc.next('"') || !doc.value(&key) || parser.parse(key.begin, key.size, false).get_string().get(name)
            || !doc.take(':'))
            return std::nullopt;
        field.name = name;
        if (field.name == "phrases" && doc.take('[')) {
            field.list = true;
            if (!doc.items(&field.items))
                return std::nullopt;
        } else if (!doc.value(&field.value)) {
            return std::nullopt;
        }
        fields.push_back(std::move(field));
    } while (doc.take(','));
    if (!doc.take('}') || !doc.atEnd())
        return std::nullopt;
    return fields;
}

// The phrases of a list, read on several threads, a run of items (those of a megabyte of the list)
// each; a large run places its phrases in a block of its own, `documentBytes` bounding the room
// their texts take.
struct PhraseList {
    QList<Phrase> phrases;
    std::string error;    // the first record's fault in list order
    bool checked = true;  // false when simdjson refused an item
};

PhraseList readPhrases(const std::vector<JsonItemRun> &runs, size_t documentBytes)
{
    size_t count = 0;
    for (const JsonItemRun &run : runs)
        count += run.items();
    if (count == 1 && runs.front().item(0).size == 0)
        return {};  // "[]"
    struct Part {
        const JsonItemRun *run;
        PhraseList read;
    };
    std::vector<Part> results;
    for (const JsonItemRun &run : runs)
        results.push_back({&run, {}});
    auto readPart = [count, documentBytes](Part &part) {
        const JsonItemRun &run = *part.run;
        const size_t size = run.items();
        size_t largest = 0;
        for (size_t i = 0; i < size; ++i)
            largest = std::max(largest, size_t(run.separators[i + 1] - run.separators[i]));
        // The list and the document around it take two levels.
        dom::parser parser;
        if (parser.allocate(largest, kMaxDepth - 2) != simdjson::SUCCESS) {
            part.read.checked = false;
            return;
        }
        std::shared_ptr<PhraseBlock> block;
        if (size >= kPhrasesPerBlock) {
            // Each UTF-8 byte of an id or a content becomes at most one UTF-16 unit of the text
            // and one of its lower case; the part's share of the document is a fair first guess.
            block = PhraseBlock::create(qsizetype(size), 4 * (documentBytes / count + 1) * size);
        }
        GroupIds groupIds;
        part.read.phrases.reserve(qsizetype(size));
        for (size_t i = 0; i < size; ++i) {
            const JsonPiece piece = run.item(i);
            dom::element item;
            if (piece.size == 0 || parser.parse(piece.begin, piece.size, false).get(item)) {
                part.read.checked = false;
                break;
            }
            if (!part.read.error.empty())
                continue;  // only checking from here on
            try {
                part.read.phrases.append(readPhrase(item, groupIds, block.get()));
            } catch (const RecordFormatError &e) {
                part.read.error = e.what();
            }
        }
        if (block)
            block->finish();
    };
    eachInParallel(results, readPart);
    PhraseList out;
    out.phrases.reserve(qsizetype(count));
    for (Part &part : results) {
        if (!part.read.checked)
            return {{}, {}, false};
        if (out.error.empty())
            out.error = std::move(part.read.error);
        if (out.error.empty())
            out.phrases.append(std::move(part.read.phrases));
    }
    if (!out.error.empty())
        out.phrases.clear();
    return out;
}

// The document read from its pieces; nullopt when simdjson refuses a piece (or the punctuation is
// not JSON), which leaves the verdict to the reading of the whole document.
std::optional<PhraseDocument> readPieces(const char *data, size_t size)
{
    dom::parser parser;  // for the keys and the values other than the list of phrases
    if (parser.allocate(std::min<size_t>(size, 1 << 16), kMaxDepth - 1) != simdjson::SUCCESS)
        return std::nullopt;
    std::optional<std::vector<Field>> fields = splitDocument(data, data + size, parser);
    if (!fields) {
        // Well-formed JSON that is not an object is refused as such.
        dom::parser whole;
        dom::element root;
        if (whole.allocate(size, kMaxDepth) == simdjson::SUCCESS && !whole.parse(data, size, false).get(root)
            && !root.is_object())
            fail("the document is not a JSON object");
        return std::nullopt;
    }
    PhraseDocument doc;
    std::string error;  // the first fault in document order
    bool sawGroups = false, sawPhrases = false;
    for (const Field &field : *fields) {
        if (field.list) {
            PhraseList list = readPhrases(field.items, size);
            if (!list.checked)
                return std::nullopt;
            if (error.empty())
                error = std::move(list.error);
            if (error.empty())
                doc.phrases = std::move(list.phrases);
            sawPhrases = true;
            continue;
        }
        dom::element value;
        if (parser.parse(field.value.begin, field.value.size, false).get(value))
            return std::nullopt;
        if (!error.empty())
            continue;  // only checking from here on
        if (field.name == "phrases") {
            error = "\"phrases\" is not a list";
        } else if (field.name == "groups") {
            dom::array list;
            if (value.get_array().get(list)) {
                error = "\"groups\" is not a list";
                continue;
            }
            doc.groups.clear();
            doc.groups.reserve(qsizetype(list.size()));
            try {
                for (const dom::element g : list)
                    doc.groups.append(readGroup(g));
            } catch (const RecordFormatError &e) {
                error = e.what();
            }
            sawGroups = true;
        }
    }
    if (!error.empty())
        fail(error);
    if (!sawGroups)
        fail("\"groups\" is not a list");
    if (!sawPhrases)
        fail("\"phrases\" is not a list");
    return doc;
}

using nlohmann::ordered_json;

// Checks the grammar and the nesting depth, building nothing; keeps where the fault is and its kind.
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
        error = "malformed JSON: " + jsonreading::parseErrorText(e);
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

// The document read in pieces; what that refuses goes the way documents went before.
PhraseDocument parse(const char *data, size_t size, bool padded)
{
    if (!padded) {
        std::string copy(data, size);
        copy.append(kPhraseDocumentPadding, '\0');
        return parse(copy.data(), size, true);
    }
    // A byte-order mark is skipped, as JSON readers do.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    if (std::optional<PhraseDocument> doc = readPieces(data, size))
        return std::move(*doc);
    return readThroughTree(data, data + size);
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
