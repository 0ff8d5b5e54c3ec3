/*
 * Reads a script catalog file and checks it strictly before handing it out. load builds the path
 * from the language code and sends readFile to a worker, which caps the size, parses the bytes and
 * passes the object to fromJson. There the groups are read first, since the scripts of the
 * industries are checked against their ids. The first broken rule throws through reject, which
 * ends the whole read, so the order of the checks decides which error the caller sees.
 */
#include "data/scripts_catalog.h"

#include "foundation/app_error.h"
#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "foundation/worker_task.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

const QString kUnsupported = QStringLiteral("Unsupported script catalog");
const QString kInvalidGroups = QStringLiteral("Invalid script groups");
const QString kDuplicateIndustry = QStringLiteral("Duplicate industry");
const QString kInvalidScript = QStringLiteral("Invalid script");
const QString kUnknownGroup = QStringLiteral("Unknown script group");
const QString kInvalidCatalog = QStringLiteral("Invalid script catalog");

[[noreturn]] void reject(const QString &text) { throw AppError(AppError::Kind::format, text); }

// The member as a text; a missing member or one of another kind rejects with `failure`.
QString textOf(const ordered_json &object, const char *key, const QString &failure)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        reject(failure);
    return jsonreading::text(*it);
}

// The member as a list; a missing member or one of another kind rejects with `failure`.
const ordered_json &listOf(const ordered_json &object, const char *key, const QString &failure)
{
    // The result refers into the JSON document, so that document must outlive its use.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        reject(failure);
    return *it;
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

QList<ScriptGroup> readGroups(const ordered_json &json)
{
    const ordered_json &list = listOf(json, "groups", kInvalidGroups);
    if (list.empty())
        reject(kInvalidGroups);
    QList<ScriptGroup> groups;
    QSet<QString> ids;
    for (const ordered_json &entry : list) {
        if (!entry.is_object())
            reject(kInvalidGroups);
        QString id = textOf(entry, "id", kInvalidGroups);
        QString name = textOf(entry, "name", kInvalidGroups);
        // The set holds the ids of the entries before this one, so the second of two equal ids is
        // the one that rejects the catalog.
        if (blank(id) || blank(name) || ids.contains(id))
            reject(kInvalidGroups);
        ids.insert(id);
        groups.append(ScriptGroup(std::move(id), std::move(name)));
    }
    return groups;
}

QList<SalesScript> readScripts(const ordered_json &industry, const QSet<QString> &groupIds)
{
    QList<SalesScript> scripts;
    // Starts empty for each industry, so two industries may use the same script id.
    QSet<QString> ids;
    for (const ordered_json &entry : listOf(industry, "scripts", kInvalidCatalog)) {
        if (!entry.is_object())
            reject(kInvalidScript);
        QString id = textOf(entry, "id", kInvalidScript);
        QString text = textOf(entry, "text", kInvalidScript);
        // An id made of spaces passes here, unlike a group's id; the text is held to the stricter
        // blank test.
        if (id.isEmpty() || blank(text) || ids.contains(id))
            reject(kInvalidScript);
        // Read after the id and the text have passed, so their error comes first when several are
        // wrong. A missing "groupId" is reported as an unknown group too.
        QString groupId = textOf(entry, "groupId", kUnknownGroup);
        if (!groupIds.contains(groupId))
            reject(kUnknownGroup);
        ids.insert(id);
        scripts.append(SalesScript(std::move(id), std::move(groupId), std::move(text)));
    }
    return scripts;
}

QString noticeOf(const ordered_json &industry)
{
    const auto it = industry.find("notice");
    if (it == industry.end() || it->is_null())
        return {};
    if (!it->is_string())
        reject(kInvalidCatalog);
    return jsonreading::text(*it);
}

ScriptsCatalog readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("script catalog %1: %2").arg(path, file.errorString()));
    // Asks for one byte more than the cap to tell a full file from one that is too large: 4194304
    // bytes pass, while a larger file yields 4194305 and is refused without being read whole.
    const QByteArray bytes = file.read(ScriptsCatalog::kMaxFileBytes + 1);
    if (bytes.size() > ScriptsCatalog::kMaxFileBytes)
        throw AppError(AppError::Kind::storage, QStringLiteral("script catalog %1: too large").arg(path));
    const ordered_json json = jsonreading::parse(bytes);
    // fromJson would refuse this as well, but the error made here names the path.
    if (!json.is_object())
        throw AppError(AppError::Kind::format, QStringLiteral("script catalog %1: not an object").arg(path));
    return ScriptsCatalog::fromJson(json);
}

}  // namespace

ScriptsCatalog ScriptsCatalog::fromJson(const ordered_json &json)
{
    if (!json.is_object())
        reject(kInvalidCatalog);
    const auto version = json.find("schemaVersion");
    // Compared as a number of any kind, so 2 and 2.0 both pass, while the text "2" does not.
    if (version == json.end() || !version->is_number() || version->get<double>() != 2.0)
        reject(kUnsupported);
    const QList<ScriptGroup> groups = readGroups(json);
    QSet<QString> groupIds;
    for (const ScriptGroup &g : groups)
        groupIds.insert(g.id());

    QList<ScriptIndustry> industries;
    QSet<QString> industryIds;
    for (const ordered_json &entry : listOf(json, "industries", kInvalidCatalog)) {
        if (!entry.is_object())
            reject(kInvalidCatalog);
        // A missing id, or one that is not a text, is reported as a duplicate industry, the same
        // as an empty or repeated one.
        const QString id = textOf(entry, "id", kDuplicateIndustry);
        if (id.isEmpty() || industryIds.contains(id))
            reject(kDuplicateIndustry);
        industryIds.insert(id);
        // Read ahead of the industry's own texts, so a bad script is reported before a missing
        // name.
        QList<SalesScript> scripts = readScripts(entry, groupIds);
        QString name = textOf(entry, "name", kInvalidCatalog);
        QString englishName = textOf(entry, "englishName", kInvalidCatalog);
        QString description = textOf(entry, "description", kInvalidCatalog);
        // The whole group list goes to each industry, including groups that none of its scripts
        // use.
        industries.append(ScriptIndustry(std::move(name), std::move(englishName), std::move(description),
                                         noticeOf(entry), std::move(scripts), groups));
    }
    return ScriptsCatalog(std::move(industries));
}

QString ScriptsCatalog::fileName(const QString &languageCode)
{
    return QStringLiteral("catalog.%1.json").arg(languageCode);
}

QCoro::Task<ScriptsCatalog> ScriptsCatalog::load(QString languageCode, QString folder)
{
    const QString name = fileName(languageCode);
    // The code only ever names a file directly inside the folder.
    if (languageCode.isEmpty() || !isPlainFileName(name))
        throw AppError(AppError::Kind::rejected, QStringLiteral("no script catalog for this language"));
    const QString path = QDir(folder).filePath(name);
    // The lambda carries its own copy of the path, because it runs on a pool thread.
    QCoro::Task<ScriptsCatalog> reading = runOnWorker([path]() { return readFile(path); });
    ScriptsCatalog catalog = co_await std::move(reading);
    co_return catalog;
}
