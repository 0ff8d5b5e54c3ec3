/*
 * Turns library groups and items into JSON objects and back, and maps a library kind to its names
 * and size cap. Reading is strict about texts and lenient about numbers: a text key that is absent
 * or of another type rejects the whole entry, while an unusable size or time becomes 0. Only types
 * are checked here, so an empty id or a file name that does not fit the library folder still
 * passes.
 */
#include "data/library_records.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// "size" and "addedAt": any number, truncated toward zero; absent, null or anything else is 0.
qint64 readInteger(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return 0;
    // Asked first, because is_number_integer is also true for unsigned values. A value above the
    // qint64 maximum stops at that maximum instead of turning negative in the cast.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                                  : static_cast<qint64>(v);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (!std::isfinite(d))
            return 0;
        // Clamped before the cast, since converting a double outside the qint64 range is
        // undefined. 12.9 gives 12, -3.7 gives -3 and 1e300 gives 9007199254740992.
        constexpr double limit = 9007199254740992.0;  // 2^53
        return static_cast<qint64>(std::trunc(std::clamp(d, -limit, limit)));
    }
    return 0;
}

bool stringField(const Json &object, const char *key, QString *out)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return false;
    *out = fromStd(it->get_ref<const std::string &>());
    return true;
}

}  // namespace

QString libraryKindName(LibraryKind kind)
{
    return kind == LibraryKind::image ? QStringLiteral("image") : QStringLiteral("doc");
}

QString libraryBaseName(LibraryKind kind)
{
    return kind == LibraryKind::image ? QStringLiteral("image_library") : QStringLiteral("doc_library");
}

qint64 libraryFileCap(LibraryKind kind) { return kind == LibraryKind::image ? 10'485'760 : 52'428'800; }

Json LibraryGroup::toJson() const { return Json{{"id", m_id.toStdString()}, {"name", m_name.toStdString()}}; }

std::optional<LibraryGroup> LibraryGroup::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    QString id, name;
    if (!stringField(json, "id", &id) || !stringField(json, "name", &name))
        return std::nullopt;
    return LibraryGroup(id, name);
}

QString LibraryItem::ext() const
{
    // The last dot counts: "a.tar.GZ" gives "gz" and ".png" gives "png", while "name." has nothing
    // after its dot and gives an empty text.
    const qsizetype dot = m_name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == m_name.size() - 1)
        return {};
    return m_name.mid(dot + 1).toLower();
}

LibraryItem LibraryItem::copyWith(std::optional<QString> groupId, std::optional<QString> name) const
{
    // Id, stored file, size and time carry over, so a renamed or moved item still points at the
    // same file on disk.
    LibraryItem copy = *this;
    if (groupId)
        copy.m_groupId = std::move(*groupId);
    if (name)
        copy.m_name = std::move(*name);
    return copy;
}

Json LibraryItem::toJson() const
{
    return Json{{"id", m_id.toStdString()},
                {"groupId", m_groupId.toStdString()},
                {"name", m_name.toStdString()},
                {"file", m_file.toStdString()},
                {"size", m_size},
                {"addedAt", m_addedAt}};
}

std::optional<LibraryItem> LibraryItem::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    QString id, groupId, name, file;
    if (!stringField(json, "id", &id) || !stringField(json, "groupId", &groupId) || !stringField(json, "name", &name)
        || !stringField(json, "file", &file))
        return std::nullopt;
    return LibraryItem(id, groupId, name, file, readInteger(json, "size"), readInteger(json, "addedAt"));
}
