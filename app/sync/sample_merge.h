#pragma once

#include "sync/remote_change.h"
#include "sync/sync_snapshot.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Recognition of the first-run samples that the user never touched ("pristine"), so that they
// stay on this device instead of spreading to the account. A sample stays recognisable in any of
// the interface languages: its name or text may be the Chinese, the English or any language's
// form of its text pair.
namespace SampleMerge {

inline const QString kSamplePictureName = QStringLiteral("sample-product.jpg");

// The entry is one of the seeded samples with its seeded name (or text), its seeded parent (or
// group) and nothing added. Positions are not looked at; the sample phrase may have lost its
// picture. False for an absent value.
bool isPristineSample(const QString &key, const nlohmann::ordered_json *value);
// The key of the group the entry hangs under: "group:" + a phrase's "groupId" or a group's
// "parent"; none for other kinds or a value that is not a text.
std::optional<QString> sampleRefOf(const QString &key, const nlohmann::ordered_json &value);
bool hasPristineSamples(const SyncSnapshot &snapshot);
// The local keys to keep back from an account's first upload, given the service's complete list
// of records: the pristine samples, less every sample group that something uploaded (an entry
// the cloud does not know, or a changed one) hangs under, directly or further up, unless the cloud
// already holds that group. Empty when the service sent no record at all.
QSet<QString> withheldSampleKeys(const SyncSnapshot &local, const QList<RemoteChange> &records);
// The keys the records leave alive, walking them in order.
QSet<QString> liveKeys(const QList<RemoteChange> &records);

}  // namespace SampleMerge
