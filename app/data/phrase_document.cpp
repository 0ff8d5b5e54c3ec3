#include "data/phrase_document.h"

#include "foundation/json_reading.h"

#include <nlohmann/json.hpp>

#include <QThread>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using nlohmann::ordered_json;

namespace {

QString qstr(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A required or optional text field of a record as the events set it: a later key of the same
// name replaces an earlier one, as it does in a JSON tree.
struct TextField {
    enum State { missing, text, null, wrong } state = missing;
    std::string value;
    void set(State s, std::string *v = nullptr)
    {
        state = s;
        if (v)
            value = std::move(*v);
    }
};

// Builds the records from parser events. Values nobody reads are skipped; attachment entries are
// built as small JSON trees and read leniently by PhraseAttachment::tryParse.
class DocumentSax {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    DocumentSax() = default;
    // Reads elements of the "phrases" list one by one (each parsed on its own).
    struct PhraseListTag {};
    explicit DocumentSax(PhraseListTag) : sawGroups(true), sawPhrases(true), m_frames{Frame::root, Frame::phrases} {}

    PhraseDocument doc;
    std::string error;
    bool sawGroups = false;
    bool sawPhrases = false;

    bool null()
    {
        return m_dom ? forward([](auto &d) { return d.null(); }) : scalar(TextField::null, nullptr);
    }
    bool boolean(bool b)
    {
        return m_dom ? forward([b](auto &d) { return d.boolean(b); }) : scalar(TextField::wrong, nullptr);
    }
    bool number_integer(number_integer_t v)
    {
        return m_dom ? forward([v](auto &d) { return d.number_integer(v); }) : scalar(TextField::wrong, nullptr);
    }
    bool number_unsigned(number_unsigned_t v)
    {
        return m_dom ? forward([v](auto &d) { return d.number_unsigned(v); }) : scalar(TextField::wrong, nullptr);
    }
    bool number_float(number_float_t v, const string_t &s)
    {
        return m_dom ? forward([&](auto &d) { return d.number_float(v, s); }) : scalar(TextField::wrong, nullptr);
    }
    bool string(string_t &s)
    {
        return m_dom ? forward([&](auto &d) { return d.string(s); }) : scalar(TextField::text, &s);
    }
    bool binary(binary_t &) { return m_dom ? true : scalar(TextField::wrong, nullptr); }
    bool key(string_t &k)
    {
        if (m_dom)
            return m_dom->key(k);
        if (m_skip == 0)
            m_key = std::move(k);
        return true;
    }
    bool start_object(std::size_t n) { return start(true, n); }
    bool start_array(std::size_t n) { return start(false, n); }
    bool end_object() { return end(true); }
    bool end_array() { return end(false); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        error = e.what();
        return false;
    }

private:
    enum class Frame { root, groups, phrases, group, phrase, images, attachments };

    template <typename F> bool forward(F f) { return f(*m_dom); }

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    // A scalar value at the current position.
    bool scalar(TextField::State kind, std::string *s)
    {
        if (m_skip > 0)
            return true;
        if (m_frames.empty())
            return fail("the document is not a JSON object");
        switch (m_frames.back()) {
        case Frame::root:
            if (m_key == "groups")
                return fail("\"groups\" is not a list");
            if (m_key == "phrases")
                return fail("\"phrases\" is not a list");
            return true;
        case Frame::groups:
            return fail("group: not an object");
        case Frame::phrases:
            return fail("phrase: not an object");
        case Frame::group:
            if (m_key == "id")
                m_id.set(kind, s);
            else if (m_key == "name")
                m_name.set(kind, s);
            else if (m_key == "parentId")
                m_parent.set(kind, s);
            return true;
        case Frame::phrase:
            if (m_key == "id")
                m_id.set(kind, s);
            else if (m_key == "groupId")
                m_groupId.set(kind, s);
            else if (m_key == "content")
                m_content.set(kind, s);
            else if (m_key == "images") {
                m_images.clear();
                m_imagesWrong = kind != TextField::null;
            } else if (m_key == "attachments") {
                m_attachments.clear();
                m_attachmentsWrong = kind != TextField::null;
            }
            return true;
        case Frame::images:
            if (kind == TextField::text)
                m_images.append(qstr(*s));
            else
                m_imagesWrong = true;
            return true;
        case Frame::attachments:
            return true;  // an entry that is no map is dropped
        }
        return true;
    }

    bool start(bool object, std::size_t n)
    {
        if (m_dom) {
            ++m_domDepth;
            return object ? m_dom->start_object(n) : m_dom->start_array(n);
        }
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_frames.empty()) {
            if (!object)
                return fail("the document is not a JSON object");
            m_frames.push_back(Frame::root);
            return true;
        }
        switch (m_frames.back()) {
        case Frame::root:
            if (m_key == "groups" || m_key == "phrases") {
                const bool groups = m_key == "groups";
                if (object)
                    return fail(groups ? "\"groups\" is not a list" : "\"phrases\" is not a list");
                (groups ? sawGroups : sawPhrases) = true;
                if (groups)
                    doc.groups.clear();
                else
                    doc.phrases.clear();
                if (n != std::size_t(-1) && n < 10'000'000)
                    groups ? doc.groups.reserve(qsizetype(n)) : doc.phrases.reserve(qsizetype(n));
                m_frames.push_back(groups ? Frame::groups : Frame::phrases);
                return true;
            }
            m_skip = 1;
            return true;
        case Frame::groups:
        case Frame::phrases:
            if (!object)
                return fail(m_frames.back() == Frame::groups ? "group: not an object" : "phrase: not an object");
            m_id = m_name = m_parent = m_groupId = m_content = TextField();
            m_images.clear();
            m_attachments.clear();
            m_imagesWrong = m_attachmentsWrong = false;
            m_frames.push_back(m_frames.back() == Frame::groups ? Frame::group : Frame::phrase);
            return true;
        case Frame::group:
            scalar(TextField::wrong, nullptr);
            m_skip = 1;
            return true;
        case Frame::phrase:
            if (m_key == "images" && !object) {
                m_images.clear();
                m_imagesWrong = false;
                m_frames.push_back(Frame::images);
                return true;
            }
            if (m_key == "attachments" && !object) {
                m_attachments.clear();
                m_attachmentsWrong = false;
                m_frames.push_back(Frame::attachments);
                return true;
            }
            scalar(TextField::wrong, nullptr);
            m_skip = 1;
            return true;
        case Frame::images:
            m_imagesWrong = true;
            m_skip = 1;
            return true;
        case Frame::attachments:
            m_domValue = ordered_json();
            m_dom.emplace(m_domValue, false);
            m_domDepth = 1;
            return object ? m_dom->start_object(n) : m_dom->start_array(n);
        }
        return true;
    }

    bool end(bool object)
    {
        if (m_dom) {
            const bool ok = object ? m_dom->end_object() : m_dom->end_array();
            if (--m_domDepth == 0) {
                m_dom.reset();
                if (auto a = PhraseAttachment::tryParse(m_domValue))
                    m_attachments.append(std::move(*a));
                m_domValue = ordered_json();
            }
            return ok;
        }
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        const Frame done = m_frames.back();
        m_frames.pop_back();
        if (done == Frame::group)
            return finishGroup();
        if (done == Frame::phrase)
            return finishPhrase();
        return true;
    }

    bool finishGroup()
    {
        if (m_id.state != TextField::text)
            return fail("group: \"id\" must be a text");
        if (m_name.state != TextField::text)
            return fail("group: \"name\" must be a text");
        if (m_parent.state == TextField::wrong)
            return fail("group: \"parentId\" must be a text");
        std::optional<QString> parent;
        if (m_parent.state == TextField::text)
            parent = qstr(m_parent.value);
        doc.groups.append(PhraseGroup(qstr(m_id.value), qstr(m_name.value), std::move(parent)));
        return true;
    }

    bool finishPhrase()
    {
        if (m_id.state != TextField::text)
            return fail("phrase: \"id\" must be a text");
        if (m_groupId.state != TextField::text)
            return fail("phrase: \"groupId\" must be a text");
        if (m_content.state != TextField::text)
            return fail("phrase: \"content\" must be a text");
        if (m_imagesWrong)
            return fail("phrase: \"images\" must be a list of texts");
        if (m_attachmentsWrong)
            return fail("phrase: \"attachments\" must be a list");
        doc.phrases.append(Phrase(qstr(m_id.value), qstr(m_groupId.value), qstr(m_content.value), std::move(m_images),
                                  std::move(m_attachments)));
        m_images = QStringList();
        m_attachments = QList<PhraseAttachment>();
        return true;
    }

    std::vector<Frame> m_frames;
    std::string m_key;
    int m_skip = 0;
    TextField m_id, m_name, m_parent, m_groupId, m_content;
    QStringList m_images;
    bool m_imagesWrong = false;
    QList<PhraseAttachment> m_attachments;
    bool m_attachmentsWrong = false;
    ordered_json m_domValue;
    std::optional<nlohmann::detail::json_sax_dom_parser<ordered_json>> m_dom;
    int m_domDepth = 0;
};

// Finds the elements of the root object's "phrases" list without reading them, so that they can
// be read on several threads. Checks the JSON grammar of everything it passes over except the
// inside of texts, numbers and literals, which the reader of each part checks.
class Skeleton {
public:
    Skeleton(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    // False when the document does not have the plain shape (a root object whose keys hold no
    // escapes, with one "phrases" list): the caller then reads it in one pass.
    bool scan()
    {
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        ws();
        if (!take('{'))
            return false;
        ws();
        if (take('}'))
            return false;
        for (;;) {
            const char *keyBegin = m_p;
            if (!string())
                return false;
            const std::string_view key(keyBegin + 1, size_t(m_p - keyBegin - 2));
            if (key.find('\\') != std::string_view::npos)
                return false;
            ws();
            if (!take(':'))
                return false;
            ws();
            if (key == "phrases") {
                if (listBegin)
                    return false;
                listBegin = m_p;
                if (!take('[') || !elements())
                    return false;
                listEnd = m_p;
            } else if (!value(0)) {
                return false;
            }
            ws();
            if (take(',')) {
                ws();
                continue;
            }
            if (!take('}'))
                return false;
            ws();
            return m_p == m_end && listBegin;
        }
    }

    const char *listBegin = nullptr;  // at "["
    const char *listEnd = nullptr;    // after "]"
    std::vector<std::pair<const char *, const char *>> items;

private:
    void ws()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    bool string()
    {
        if (!take('"'))
            return false;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '"')
                return true;
            if (c == '\\') {
                if (m_p >= m_end)
                    return false;
                ++m_p;
            }
        }
        return false;
    }
    bool value(int depth)
    {
        if (depth > 500 || m_p >= m_end)
            return false;
        const char c = *m_p;
        if (c == '"')
            return string();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_p;
            ws();
            if (take(close))
                return true;
            for (;;) {
                if (c == '{') {
                    if (!string())
                        return false;
                    ws();
                    if (!take(':'))
                        return false;
                    ws();
                }
                if (!value(depth + 1))
                    return false;
                ws();
                if (take(close))
                    return true;
                if (!take(','))
                    return false;
                ws();
            }
        }
        // A number or literal: up to the next delimiter; its reader checks it.
        const char *start = m_p;
        while (m_p < m_end && *m_p != ',' && *m_p != '}' && *m_p != ']' && *m_p != ' ' && *m_p != '\n' && *m_p != '\r'
               && *m_p != '\t')
            ++m_p;
        return m_p > start;
    }
    // The elements of the list after its "[", up to and including "]".
    bool elements()
    {
        ws();
        if (take(']'))
            return true;
        for (;;) {
            const char *begin = m_p;
            if (!value(1))
                return false;
            items.emplace_back(begin, m_p);
            ws();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            ws();
        }
    }

    const char *m_p;
    const char *m_end;
};

constexpr qsizetype kReadInPartsFrom = 1 << 20;
constexpr size_t kItemsPerPart = 4000;

PhraseDocument parseInOnePass(const char *begin, const char *end)
{
    DocumentSax sax;
    const bool ok = ordered_json::sax_parse(begin, end, &sax, nlohmann::detail::input_format_t::json, true);
    if (!ok)
        throw RecordFormatError(sax.error.empty() ? "not a valid document" : sax.error);
    if (!sax.sawGroups)
        throw RecordFormatError("\"groups\" is not a list");
    if (!sax.sawPhrases)
        throw RecordFormatError("\"phrases\" is not a list");
    return std::move(sax.doc);
}

// Reads the document without its phrase list in one pass, and the list's elements in parts on
// several threads.
PhraseDocument parseInParts(const QByteArray &utf8, const Skeleton &skeleton)
{
    const char *begin = utf8.constData();
    QByteArray rest;
    rest.reserve(utf8.size() - (skeleton.listEnd - skeleton.listBegin) + 2);
    rest.append(begin, skeleton.listBegin - begin);
    rest.append("[]");
    rest.append(skeleton.listEnd, utf8.constData() + utf8.size() - skeleton.listEnd);
    PhraseDocument doc = parseInOnePass(rest.constData(), rest.constData() + rest.size());

    const size_t count = skeleton.items.size();
    const size_t parts = std::clamp<size_t>((count + kItemsPerPart - 1) / kItemsPerPart, 1,
                                            size_t(std::max(1, QThread::idealThreadCount())));
    struct Part {
        QList<Phrase> phrases;
        std::string error;
    };
    std::vector<Part> results(parts);
    auto readPart = [&](size_t part) {
        const size_t from = count * part / parts;
        const size_t to = count * (part + 1) / parts;
        DocumentSax sax{DocumentSax::PhraseListTag{}};
        sax.doc.phrases.reserve(qsizetype(to - from));
        for (size_t i = from; i < to; ++i) {
            const auto &[b, e] = skeleton.items[i];
            if (!ordered_json::sax_parse(b, e, &sax, nlohmann::detail::input_format_t::json, true)) {
                results[part].error = sax.error.empty() ? "not a valid document" : sax.error;
                return;
            }
        }
        results[part].phrases = std::move(sax.doc.phrases);
    };
    std::vector<std::thread> threads;
    for (size_t part = 1; part < parts; ++part)
        threads.emplace_back(readPart, part);
    readPart(0);
    for (std::thread &t : threads)
        t.join();
    doc.phrases.reserve(qsizetype(count));
    for (Part &part : results) {
        if (!part.error.empty())
            throw RecordFormatError(part.error);
        for (Phrase &p : part.phrases)
            doc.phrases.append(std::move(p));
    }
    return doc;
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

PhraseDocument parsePhraseDocument(const QByteArray &utf8)
{
    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    if (!jsonreading::nestingWithin(std::string_view(begin, size_t(utf8.size()))))
        throw RecordFormatError("phrases.json nests deeper than " + std::to_string(jsonreading::kMaxDepth) + " levels");
    if (utf8.size() >= kReadInPartsFrom) {
        Skeleton skeleton(begin, end);
        if (skeleton.scan())
            return parseInParts(utf8, skeleton);
    }
    return parseInOnePass(begin, end);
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
