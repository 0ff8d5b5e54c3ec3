/*
 * Turns an opened backup archive into groups, phrases and a list of the picture names they use.
 * The entries' declared sizes are added up first, then "data.json" is inflated and handed to the
 * parser, which walks groups, phrases and pictures in file order. A missing member or one of the
 * wrong type throws out of the parser, and the reader translates the exception into a
 * BackupFormatException with a reason. Parents and picture names are treated more gently: an
 * unsuitable one is skipped and the rest of the backup is still read.
 */
#include "data/legacy_backup_reader.h"

#include "data/zip_archive.h"
#include "foundation/file_names.h"
#include "foundation/json_reading.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace {

using Reason = BackupFormatException::Reason;
using json = nlohmann::ordered_json;

constexpr int kMaxPictures = 9;
constexpr int kMaxParents = 2;

// A text member; a member of another type is damage.
QString text(const json &value)
{
    if (!value.is_string())
        throw std::runtime_error("not a text");
    return jsonreading::text(value);
}

// A list member that may be left out (or null); anything else but a list is damage.
const json *optionalList(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw std::runtime_error(std::string(key) + " is not a list");
    return &*it;
}

LegacyBackup parse(const QByteArray &bytes)
{
    const json root = jsonreading::parse(bytes);
    if (!root.is_object())
        throw BackupFormatException(Reason::backupDamaged, QStringLiteral("data.json is not an object"));
    const auto version = root.find("version");
    // Signed and unsigned numbers are tested apart, since a huge unsigned one read as signed would
    // turn negative and pass: 18446744073709551615 would become -1. A missing version, a text such
    // as "1" and a fraction such as 1.0 all count as unreadable.
    const bool readable = version != root.end()
        && ((version->is_number_unsigned() && version->get<std::uint64_t>() <= 1)
            || (version->is_number_integer() && !version->is_number_unsigned() && version->get<std::int64_t>() <= 1));
    if (!readable)
        throw BackupFormatException(Reason::backupTooNew);

    LegacyBackup out;
    QSet<QString> seen;
    // at() throws when the member is absent, which the caller's last handler reports as damage;
    // the same holds for "name", "phrases" and "content" below.
    const json &groups = root.at("groups");
    if (!groups.is_array())
        throw BackupFormatException(Reason::backupDamaged, QStringLiteral("groups is not a list"));
    for (const json &g : groups) {
        ImportGroup group;
        group.name = text(g.at("name"));
        if (const json *parents = optionalList(g, "parents")) {
            for (const json &p : *parents) {
                // A parent that is no text is skipped and takes no place: [5, "a", "b", "c"] gives
                // "a" and "b".
                if (p.is_string() && group.parents.size() < kMaxParents)
                    group.parents.append(text(p));
            }
        }
        const json &phrases = g.at("phrases");
        if (!phrases.is_array())
            throw BackupFormatException(Reason::backupDamaged, QStringLiteral("phrases is not a list"));
        for (const json &p : phrases) {
            ImportPhrase phrase;
            phrase.content = text(p.at("content"));
            if (const json *images = optionalList(p, "images")) {
                for (const json &i : *images) {
                    if (!i.is_string())
                        continue;
                    const QString name = text(i);
                    // Tested before the name is recorded, so a refused name or one past the ninth
                    // never reaches the list of pictures to fetch. Refused names do not count
                    // towards the nine, but a name repeated within a phrase does.
                    if (!isSafeImageName(name) || phrase.images.size() >= kMaxPictures)
                        continue;
                    phrase.images.append(name);
                    // The set spans all groups, so a picture shared by several phrases is listed
                    // once while each phrase keeps its own mention.
                    if (!seen.contains(name)) {
                        seen.insert(name);
                        out.pictures.append(name);
                    }
                }
            }
            group.phrases.append(std::move(phrase));
        }
        out.groups.append(std::move(group));
    }
    return out;
}

}  // namespace

bool isSafeImageName(const QString &name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // ".." is refused anywhere in the name, so "a..b.png" fails although its characters are all
    // allowed.
    return safe.match(name).hasMatch() && !name.contains(QLatin1String("..")) && isPlainFileName(name);
}

LegacyBackup readLegacyBackup(ZipReader &archive, const ImportLimits &limits)
{
    qint64 declared = 0;
    for (const ZipEntry &e : archive.entries()) {
        declared += e.declaredSize;
        // Checked before "data.json" is inflated, so an oversized backup costs no unpacking. A
        // total equal to the limit passes.
        if (declared > limits.maxLegacyBackupBytes || e.declaredSize < 0)
            throw BackupFormatException(Reason::backupTooLarge);
    }
    const ZipEntry *data = archive.find(QStringLiteral("data.json"));
    if (!data || !data->isFile())
        throw BackupFormatException(Reason::notFromThisApp);
    try {
        const QByteArray bytes = archive.readAll(*data, limits.maxBackupJsonBytes);
        return parse(bytes);
    } catch (const BackupFormatException &) {
        // Passed on as it is, so that the reason the parser chose, such as backupTooNew, is not
        // replaced by one of the handlers below.
        throw;
    } catch (const ZipError &e) {
        if (e.reason() == ZipError::Reason::entryTooLarge || e.reason() == ZipError::Reason::inflateLimit)
            throw BackupFormatException(Reason::backupTooLarge, e.detail());
        throw BackupFormatException(Reason::backupDamaged, e.detail());
    } catch (const std::exception &e) {
        throw BackupFormatException(Reason::backupDamaged, QString::fromUtf8(e.what()));
    }
}
