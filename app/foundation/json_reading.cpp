#include "foundation/json_reading.h"

#include "foundation/app_error.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace jsonreading {

nlohmann::ordered_json parse(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    if (decoder.hasError())
        throw AppError(AppError::Kind::format, QStringLiteral("JSON text is not valid UTF-8"));
    const nlohmann::ordered_json::parser_callback_t limitDepth =
        [](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json &) {
            if ((event == nlohmann::ordered_json::parse_event_t::object_start
                 || event == nlohmann::ordered_json::parse_event_t::array_start)
                && depth >= kMaxDepth)
                throw std::length_error("too deep");
            return true;
        };
    try {
        return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), limitDepth);
    } catch (const std::length_error &) {
        throw AppError(AppError::Kind::format, QStringLiteral("JSON text nests deeper than %1 levels").arg(kMaxDepth));
    } catch (const nlohmann::ordered_json::exception &e) {
        throw AppError(AppError::Kind::format, QStringLiteral("malformed JSON: %1").arg(QString::fromUtf8(e.what())));
    }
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
