/*
 * Writes, dates and deletes the on-device copies of local entries that a sync replaced. Writing
 * turns the dropped entries into JSON items, derives the file name from them, copies their
 * pictures and attachment files into folders beside it and writes the document last, so a failed
 * copy throws before a new document appears. Scanning takes a time from each document, or from the
 * file itself when the document gives none, repairs times that cannot be right and reports the
 * newest. Repaired times that could not be written back are kept in one process-wide map behind a
 * mutex.
 */
#include "sync/sync_drop_backup.h"

#include "foundation/app_paths.h"
#include "foundation/file_names.h"
#include "foundation/file_storage.h"
#include "foundation/file_system.h"
#include "foundation/json_reading.h"
#include "foundation/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cerrno>

using Json = nlohmann::ordered_json;

namespace droppedbackup {

namespace {

const char *kNote =
    "Local items replaced by the cloud copy on the first sync after sign-in. Not uploaded. Kept only on this device.";
const char *kLaterNote = "Local edits replaced by a later cloud change while this device did not know whether the "
                         "cloud had them. Not uploaded. Kept only on this device.";

std::string utf8(const QString &text) { return jsonreading::utf8(text); }

// Gives none for a value that is no object, for an absent member and for one that is not a string,
// so callers treat a malformed value like an absent one.
std::optional<QString> textOf(const Json &value, const char *name)
{
    if (!value.is_object())
        return std::nullopt;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return jsonreading::text(*it);
}

// A string gives its bare text, without the quotes dump() would add. Anything else gives its JSON
// text: the number 12 becomes 12, a null becomes the word null.
QString textForm(const Json &value)
{
    return value.is_string() ? jsonreading::text(value) : QString::fromStdString(value.dump());
}

// Copies a file into the folder under the same name, replacing what is there. False when the
// source does not exist (or is no plain file name); throws StorageError on a failed copy.
bool copyInto(const QString &name, const std::function<QString(const QString &)> &imageFileOf, const QString &folder)
{
    // The name becomes part of a path, so one that is no plain file name is turned away before
    // imageFileOf sees it or it is joined to the folder.
    if (!isPlainFileName(name))
        return false;
    const QString source = imageFileOf(name);
    const QFileInfo info(source);
    if (!info.exists() || !info.isFile())
        return false;
    const QString target = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite, so a copy left by an earlier run for the same backup has to
    // go first.
    QFile::remove(target);
    QFile from(source);
    if (!from.copy(target))
        throw StorageError(from, 0, QStringLiteral("cannot copy %1 to %2").arg(source, target));
    return true;
}

void makeFolder(const QString &path)
{
    if (!makePrivateDir(path))
        throw StorageError(errno, QStringLiteral("cannot create folder ") + path);
}

// Guards the map that anchored() returns. It is held for a lookup or an insertion, not while a
// document is being rewritten on disk.
QMutex g_anchoredLock;
// Times that replaced a backup's creation time when its document could not be rewritten; kept
// for the life of the process so the 30 days do not start again at every scan.
QHash<QString, QDateTime> &anchored()
{
    static QHash<QString, QDateTime> map;
    return map;
}

// Changes a copy of the document in "createdAt" alone, so the items and other members are written
// back as they were read. A failure is logged and reported as false; reanchor then keeps the time
// in memory instead.
bool rewriteCreatedAt(const QString &file, const Json &document, const QDateTime &time)
{
    try {
        Json copy = document;
        copy["createdAt"] = time.toMSecsSinceEpoch();
        const std::string text = copy.dump(2);
        // The temporary name ends in ".json.tmp", so a scan that meets a leftover one passes over
        // it.
        FileStorage::writeFileAtomically(file, QByteArray::fromStdString(text), file + QStringLiteral(".tmp"));
        return true;
    } catch (const std::exception &e) {
        qCWarning(lcSync, "Dropped backup: could not rewrite %s: %s", qPrintable(file), e.what());
        return false;
    }
}

// Replaces an implausible time with the clock's. A time remembered under the key comes first, then
// an attempt to write the clock's time into the document; only when that fails, or there is no
// document to rewrite, is the time remembered. The key holds the path and the rejected value, so a
// file whose time changes gets an entry of its own.
QDateTime reanchor(const QString &file, const std::optional<Json> &document, const QDateTime &clock, const QString &key)
{
    {
        QMutexLocker lock(&g_anchoredLock);
        const auto it = anchored().constFind(key);
        // A remembered time later than the clock means the clock was set back since; using it
        // would stretch the 30 days, so a new time is taken.
        if (it != anchored().constEnd() && *it <= clock)
            return *it;
    }
    // Once the document holds the new time, the next scan reads a plausible "createdAt" from it,
    // so there is nothing to remember.
    if (document && rewriteCreatedAt(file, *document, clock))
        return clock;
    QMutexLocker lock(&g_anchoredLock);
    anchored().insert(key, clock);
    return clock;
}

// "createdAt" as milliseconds: a number (truncated) or a text holding an integer; none for
// anything else, a time before 2000 or one past what a date can hold.
std::optional<qint64> createdAtOf(const Json &document)
{
    const auto it = document.find("createdAt");
    if (it == document.end())
        return std::nullopt;
    qint64 ms = 0;
    if (it->is_number()) {
        ms = jsonreading::truncatedInt(*it);
    } else {
        bool ok = false;
        // A boolean or null turns into a word here and fails the conversion, while a text such as
        // " 1700000000000 " passes once trimmed.
        ms = textForm(*it).trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (ms < kEarliestPlausibleCreatedAtMs || ms > 8'640'000'000'000'000LL)
        return std::nullopt;
    return ms;
}

}  // namespace

// Empty input gives the starting value itself, 811c9dc5. Smaller results are padded with zeros to
// keep the width at 8.
QString fnv(const QByteArray &utf8)
{
    quint32 hash = 2166136261u;
    for (const char c : utf8) {
        // The byte goes in before the multiplication, which is what makes this the 1a variant.
        // quint8 keeps bytes above 127 from being sign-extended where char is signed, and the
        // unsigned product wraps as the hash requires.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
}

// Climbs from the group through its parents and puts each name in front of those found so far. The
// step limit also ends a cycle: two groups that name each other as parent give ten names, not an
// endless loop.
QString groupPath(const SyncSnapshot &local, const std::optional<QString> &groupId)
{
    QStringList names;
    std::optional<QString> id = groupId;
    for (int step = 0; id && step < 10; ++step) {
        const Json *group = local.value(QStringLiteral("group:") + *id);
        if (!group) {
            // A group that is not in the snapshot cannot name its parent, so the climb ends with
            // its id as the outermost part.
            names.prepend(QStringLiteral("(") + *id + QStringLiteral(")"));
            break;
        }
        const auto name = group->is_object() ? group->find("name") : group->end();
        // A group without a name adds an empty text, so its level still shows between the
        // separators.
        names.prepend(group->is_object() && name != group->end() ? textForm(*name) : QString());
        id = textOf(*group, "parent");
    }
    return names.join(QStringLiteral(" / "));
}

}  // namespace droppedbackup

using namespace droppedbackup;

// Gathers everything from plan.dropped first and touches the disk afterwards. A run that throws
// part-way has written no new document, and a later run with the same input uses the same names
// and replaces the copies.
QString writeDroppedBackup(const std::function<QList<PhraseAttachment>(const QString &)> &attachmentsOf,
                           qint64 cloudCursor, qint64 createdAtMs, const QString &folder,
                           const std::optional<QString> &account,
                           const std::function<QString(const QString &)> &imageFileOf, const SyncSnapshot &local,
                           const FirstSyncPlan &plan, DroppedBy by)
{
    std::vector<std::pair<QString, Json>> items;
    // The two lists keep the names in the order they were first met; the hash and the set beside
    // them answer whether a name was already seen, so a picture shared by two phrases is copied
    // once.
    QStringList attachmentOrder;
    QHash<QString, PhraseAttachment> attachments;
    QStringList pictures;
    QSet<QString> pictureSet;
    for (const DroppedItem &d : plan.dropped) {
        const QString kind = snapshotKeyKind(d.key);
        const QString id = snapshotKeyId(d.key);
        Json item = Json::object();
        item["key"] = utf8(d.key);
        item["kind"] = utf8(kind);
        item["id"] = utf8(id);
        item["reason"] = utf8(d.reason);
        item["cloudUpdatedAt"] = d.cloudUpdatedAt;
        item["local"] = d.local;
        if (d.cloud)
            item["cloud"] = *d.cloud;
        if (kind == QStringLiteral("phrase")) {
            const QList<PhraseAttachment> list = attachmentsOf(id);
            if (!list.isEmpty()) {
                Json array = Json::array();
                for (const PhraseAttachment &a : list) {
                    array.push_back(a.toJson());
                    if (!attachments.contains(a.name()))
                        attachmentOrder.append(a.name());
                    attachments.insert(a.name(), a);
                }
                item["attachments"] = std::move(array);
            }
            // The path is resolved in the local snapshot because that is where the phrase was
            // placed when it was dropped.
            item["groupPath"] = utf8(groupPath(local, textOf(d.local, "groupId")));
            const auto images = d.local.is_object() ? d.local.find("images") : d.local.end();
            if (d.local.is_object() && images != d.local.end() && images->is_array()) {
                for (const Json &name : *images) {
                    const QString text = textForm(name);
                    if (!pictureSet.contains(text)) {
                        pictureSet.insert(text);
                        pictures.append(text);
                    }
                }
            }
        }
        items.emplace_back(d.key, std::move(item));
    }
    // Sorted by key so that the hash, and with it the file name, does not depend on the order in
    // which the plan lists the items.
    std::stable_sort(items.begin(), items.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    Json itemList = Json::array();
    // Moving the items out leaves the vector's size as it was; the file name and "count" still
    // read it below.
    for (auto &[key, item] : items)
        itemList.push_back(std::move(item));

    // The hash covers the items but not the creation time, account or note, so a repeated write at
    // the same cursor lands on the same file. Cursor 42 with three items gives
    // "dropped_c42_<hash>_3".
    const QString hash = fnv(QByteArray::fromStdString(itemList.dump()));
    const QString base =
        QStringLiteral("dropped_c%1_%2_%3").arg(QString::number(cloudCursor), hash, QString::number(items.size()));
    makeFolder(folder);

    int picturesCopied = 0;
    if (!pictures.isEmpty()) {
        const QString dir = folder + QLatin1Char('/') + base + QStringLiteral(".images");
        makeFolder(dir);
        for (const QString &name : std::as_const(pictures))
            picturesCopied += copyInto(name, imageFileOf, dir) ? 1 : 0;
    }
    int attachmentsCopied = 0;
    if (!attachmentOrder.isEmpty()) {
        const QString dir = folder + QLatin1Char('/') + base + QStringLiteral(".attachments");
        makeFolder(dir);
        for (const QString &name : std::as_const(attachmentOrder))
            attachmentsCopied += copyInto(name, imageFileOf, dir) ? 1 : 0;
    }

    Json document = Json::object();
    document["format"] = utf8(kFormat);
    document["note"] = by == DroppedBy::firstSync ? kNote : kLaterNote;
    document["createdAt"] = createdAtMs;
    document["account"] = account ? Json(utf8(*account)) : Json(nullptr);
    document["cloudCursor"] = cloudCursor;
    document["count"] = qint64(items.size());
    // A folder is named only when at least one file reached it. If all the sources were absent the
    // folder exists but is empty, and the document says null.
    document["imagesDir"] = picturesCopied > 0 ? Json(utf8(base + QStringLiteral(".images"))) : Json(nullptr);
    document["attachmentsDir"] =
        attachmentsCopied > 0 ? Json(utf8(base + QStringLiteral(".attachments"))) : Json(nullptr);
    if (plan.relocated.isEmpty()) {
        document["relocatedNewItems"] = nullptr;
    } else {
        // A null target marks a group that lost its parent and moved to the top level; a text is
        // the id of the group the entry was moved under.
        Json relocated = Json::object();
        for (const auto &[key, target] : plan.relocated)
            relocated[utf8(key)] = target ? Json(utf8(*target)) : Json(nullptr);
        document["relocatedNewItems"] = std::move(relocated);
    }
    document["items"] = std::move(itemList);

    const QString path = folder + QLatin1Char('/') + base + QStringLiteral(".json");
    FileStorage::writeFileAtomically(path, QByteArray::fromStdString(document.dump(2)), path + QStringLiteral(".tmp"));
    return path;
}

// A document that cannot be read or parsed still counts, by its modification time, so a damaged
// file does not make the folder look empty of backups.
std::optional<DroppedBackupInfo> scanDroppedBackup(const QString &folder, std::optional<QDateTime> now)
{
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists())
        return std::nullopt;
    // A link in the folder's place is refused just as a plain file would be, so the scan does not
    // list some other folder.
    if (!folderInfo.isDir() || folderInfo.isSymLink() || !folderInfo.isReadable())
        throw StorageError(folderInfo.isReadable() ? AppError::Reason::ioError : AppError::Reason::noPermission,
                           QStringLiteral("cannot list ") + folder);
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    std::optional<QDateTime> latest;
    for (const QFileInfo &info : entries) {
        if (info.isSymLink() || !info.fileName().endsWith(QStringLiteral(".json")))
            continue;
        const QString path = info.absoluteFilePath();
        std::optional<Json> document;
        try {
            const std::optional<QByteArray> bytes = FileStorage::readFileNow(path);
            if (bytes) {
                Json parsed = jsonreading::parse(*bytes);
                if (parsed.is_object())
                    document = std::move(parsed);
            }
        } catch (const std::exception &) {
            document.reset();
        }
        const std::optional<qint64> created = document ? createdAtOf(*document) : std::nullopt;
        // Without a time from the caller the system clock serves for the repairs, but the clamp to
        // `now` further down does not run.
        const QDateTime clock = now.value_or(QDateTime::currentDateTime());
        const bool trusted = clock.toMSecsSinceEpoch() >= kClockTrustedFromMs;
        QDateTime time;
        bool fromDocument = false;
        if (!created) {
            const QDateTime modified = info.fileTime(QFileDevice::FileModificationTime);
            const qint64 ms = modified.toMSecsSinceEpoch();
            // No valid time, or one before 2000, counts as the clock's time. One between 2000 and
            // 2020 is re-anchored if the clock itself is past 2020, and any other is taken as it
            // is.
            if (!modified.isValid() || ms < kEarliestPlausibleCreatedAtMs)
                time = clock;
            else if (ms < kClockTrustedFromMs && trusted)
                time = reanchor(path, document, clock, path + QStringLiteral("|m|") + QString::number(ms));
            else
                time = modified;
        } else if (*created < kClockTrustedFromMs && trusted) {
            // For example, a "createdAt" in 2005 scanned while the clock says 2024 becomes the
            // 2024 time, and the 30 days run from there.
            time = reanchor(path, document, clock, path + QStringLiteral("|c|") + QString::number(*created));
        } else {
            // A time before 2020 also ends up here when the clock is no later than that mark
            // itself, since there is nothing better to replace it with.
            time = QDateTime::fromMSecsSinceEpoch(*created);
            fromDocument = true;
        }
        // Without the clamp a backup dated a year ahead would be kept a year too long. Only a time
        // that came straight from "createdAt" is written back into the document.
        if (now && time > *now) {
            time = *now;
            if (fromDocument && document)
                rewriteCreatedAt(path, *document, *now);
        }
        if (!latest || time > *latest)
            latest = time;
    }
    if (!latest)
        return std::nullopt;
    return DroppedBackupInfo{*latest};
}

void deleteDroppedBackupDir(const QString &folder)
{
    const QFileInfo info(folder);
    // exists() follows links, so a link whose target is gone looks absent; isSymLink() catches it
    // and the link is removed too.
    if (!info.exists() && !info.isSymLink())
        return;
    if (!removeTreeNoFollow(folder))
        qCWarning(lcSync, "Dropped backup: could not delete all of %s", qPrintable(folder));
    // A new QFileInfo is needed because the first may answer from its cache. A partial removal is
    // only logged above; what decides is whether the folder itself is still there.
    const QFileInfo after(folder);
    if (after.exists() || after.isSymLink())
        throw StorageError(AppError::Reason::ioError, QStringLiteral("backup directory still exists: ") + folder);
}
