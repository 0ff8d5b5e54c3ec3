#include "foundation/json_reading.h"

#include "foundation/app_error.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace jsonreading {

namespace {

using Json = nlohmann::ordered_json;

// Builds the tree the way nlohmann's own reader does, except that a member is appended to its
// object without first looking for its key: an ordered object looks a key up from its first
// member on, so reading an object of n members took time in n². Keys that occur twice (which
// this program never writes) are settled once the object is complete, the last value in the
// first one's place, as nlohmann's reader leaves them.
class TreeBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit TreeBuilder(Json &root) : m_root(root) {}

    const std::string &error() const { return m_error; }

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t &) override { return put(Json(value)); }
    bool string(string_t &value) override { return put(Json(std::move(value))); }
    bool binary(binary_t &value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override
    {
        m_open.push_back(place(Json::object()));
        return true;
    }
    bool key(string_t &key) override
    {
        Json::object_t &members = m_open.back()->get_ref<Json::object_t &>();
        members.emplace_back(std::move(key), nullptr);
        m_slot = &members.back().second;
        return true;
    }
    bool end_object() override
    {
        settleKeys(m_open.back()->get_ref<Json::object_t &>());
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        m_open.push_back(place(Json::array()));
        return true;
    }
    bool end_array() override
    {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override
    {
        m_error = parseErrorText(e);
        return false;
    }

private:
    bool put(Json value)
    {
        place(std::move(value));
        return true;
    }
    Json *place(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json &container = *m_open.back();
        if (container.is_array()) {
            Json::array_t &items = container.get_ref<Json::array_t &>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }
    static void settleKeys(Json::object_t &members)
    {
        if (members.size() < 2)
            return;
        bool twice = false;
        if (members.size() <= 8) {
            // Records of a few members: compared pairwise, with nothing to allocate.
            for (auto a = members.begin(); a != members.end() && !twice; ++a) {
                for (auto b = a + 1; b != members.end() && !twice; ++b)
                    twice = a->first == b->first;
            }
        } else {
            std::unordered_set<std::string_view> seen;
            seen.reserve(members.size());
            for (auto it = members.begin(); it != members.end() && !twice; ++it)
                twice = !seen.insert(it->first).second;
        }
        if (!twice)
            return;
        Json::object_t settled;
        std::unordered_map<std::string, size_t> at;
        for (auto &member : members) {
            const auto found = at.find(member.first);
            if (found != at.end()) {
                (settled.begin() + qsizetype(found->second))->second = std::move(member.second);
            } else {
                at.emplace(member.first, settled.size());
                settled.emplace_back(member.first, std::move(member.second));
            }
        }
        members.swap(settled);
    }

    Json &m_root;
    std::vector<Json *> m_open;  // the arrays and objects being filled, innermost last
    Json *m_slot = nullptr;      // the value of the member just named
    std::string m_error;
};

}  // namespace

bool nestingWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '"':
            // Brackets inside a string do not count: skip to its closing quote.
            while (p < end) {
                const char c = *p++;
                if (c == '\\') {
                    ++p;
                } else if (c == '"') {
                    break;
                }
            }
            break;
        case '[':
        case '{':
            if (++depth > maxDepth)
                return false;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

nlohmann::ordered_json parse(std::string_view utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
    if (decoder.hasError())
        throw AppError(AppError::Kind::format, QStringLiteral("JSON text is not valid UTF-8"));
    if (!nestingWithin(utf8))
        throw AppError(AppError::Kind::format, QStringLiteral("JSON text nests deeper than %1 levels").arg(kMaxDepth));
    nlohmann::ordered_json root;
    TreeBuilder builder(root);
    if (!nlohmann::ordered_json::sax_parse(utf8.begin(), utf8.end(), &builder)) {
        throw AppError(AppError::Kind::format,
                       QStringLiteral("malformed JSON: %1").arg(QString::fromStdString(builder.error())));
    }
    return root;
}

std::string parseErrorText(const std::exception &failure)
{
    const auto *parse = dynamic_cast<const nlohmann::detail::parse_error *>(&failure);
    if (!parse) {
        const auto *range = dynamic_cast<const nlohmann::detail::out_of_range *>(&failure);
        return range && range->id == 406 ? "a number out of range" : "not valid JSON";
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while
    // parsing value - invalid literal; last read: '<input>'": the part between the position's
    // colon and "; last read" names the kind in the parser's own words.
    const std::string_view text = failure.what();
    std::string out = "at byte " + std::to_string(parse->byte);
    const size_t from = text.find(": ");
    if (from == std::string_view::npos)
        return out;
    std::string_view kind = text.substr(from + 2);
    // What is left is the parser's fixed wording: the context, the lexer's kind of fault, the
    // names of the tokens it met and expected.
    out += ": ";
    out += kind.substr(0, kind.find("; last read"));
    return out;
}

nlohmann::ordered_json parse(const char *utf8) { return parse(std::string_view(utf8)); }

nlohmann::ordered_json parse(const QByteArray &bytes)
{
    return parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

qint64 truncatedInt(const nlohmann::ordered_json &number)
{
    if (number.is_number_unsigned()) {
        const auto u = number.get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (number.is_number_integer())
        return number.get<std::int64_t>();
    return truncatedInt(number.get<double>());
}

qint64 truncatedInt(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

QString text(const nlohmann::ordered_json &string)
{
    const auto &s = string.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string utf8(const QString &text)
{
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace jsonreading
