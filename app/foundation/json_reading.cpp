#include "foundation/json_reading.h"

#include "foundation/app_error.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace jsonreading {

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
    try {
        return nlohmann::ordered_json::parse(utf8.begin(), utf8.end());
    } catch (const nlohmann::ordered_json::exception &e) {
        throw AppError(AppError::Kind::format, QStringLiteral("malformed JSON: %1").arg(QString::fromUtf8(e.what())));
    }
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
