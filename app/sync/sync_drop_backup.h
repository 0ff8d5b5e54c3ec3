#pragma once

#include "models/phrase.h"
#include "sync/sync_merge.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The on-device backup of the local entries that an account's first sync replaced with the
// cloud's copy: one JSON document per reconciliation ("dropped_c<cursor>_<hash>_<count>.json"),
// with copies of the dropped phrases' pictures and attachment files beside it. The folder goes as
// a whole once its newest backup is 30 days old. Blocking file work: run it off the UI thread
// where the files may be large.
namespace droppedbackup {

inline const QString kFormat = QStringLiteral("quipstow-sync-dropped-v1");
constexpr qint64 kKeepMs = 2'592'000'000LL;                          // 30 days
constexpr qint64 kEarliestPlausibleCreatedAtMs = 946'684'800'000LL;  // 2000-01-01 UTC
constexpr qint64 kClockTrustedFromMs = 1'577'836'800'000LL;          // 2020-01-01 UTC

// 32-bit FNV-1a of the UTF-8 bytes, as 8 lower-case hexadecimal digits.
QString fnv(const QByteArray &utf8);
// The names of the group and its ancestors in the snapshot, outermost first, joined with " / "
// (at most 10 levels; a missing group shows as "(<id>)").
QString groupPath(const SyncSnapshot &local, const std::optional<QString> &groupId);

}  // namespace droppedbackup

struct DroppedBackupInfo {
    QDateTime createdAt;  // the newest backup in the folder
    QDateTime expiresAt() const { return createdAt.addMSecs(droppedbackup::kKeepMs); }
};

// Why the items were dropped: an account's first sync, or a later change in the cloud that won
// over this device's edits of an exchange that got no answer.
enum class DroppedBy { firstSync, laterCloudChange };

// Writes the backup of plan.dropped and returns the document's path. attachmentsOf gives a phrase's
// attachments by id; imageFileOf gives the path of a stored picture or attachment name (names
// that are not plain file names are never copied). Missing files are skipped; any other failure
// throws StorageError. The same dropped items at the same cursor give the same files again.
QString writeDroppedBackup(const std::function<QList<PhraseAttachment>(const QString &)> &attachmentsOf,
                           qint64 cloudCursor, qint64 createdAtMs, const QString &folder,
                           const std::optional<QString> &account,
                           const std::function<QString(const QString &)> &imageFileOf, const SyncSnapshot &local,
                           const FirstSyncPlan &plan, DroppedBy by = DroppedBy::firstSync);

// The time of the newest backup in the folder, or none when the folder is missing or holds no
// document. Times written under a wrong device clock are repaired: a time before 2020 is moved to
// the clock's time when the clock is trusted (after 2020), and a time after `now` is clamped to
// now; the document is rewritten with the repaired time where it can be. Throws StorageError when
// the folder cannot be listed.
std::optional<DroppedBackupInfo> scanDroppedBackup(const QString &folder, std::optional<QDateTime> now = std::nullopt);

// Deletes the folder with everything in it, never following a link. A missing folder is fine;
// one that is still there afterwards throws StorageError ("backup directory still exists").
void deleteDroppedBackupDir(const QString &folder);
