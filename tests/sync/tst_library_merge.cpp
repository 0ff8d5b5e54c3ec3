// The merging of the image and document libraries, one table per rule.
#include "sync/library_merge.h"

#include "sync/sync_merge.h"

#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// Handed to the merge as the name of the rescue group. Some expected values below spell the same
// text out, so the two must change together.
const QString kRescueName = QStringLiteral("Recovered items");

// An image library from "g1:Name g2:Other" and "i1@g1 i2@g2": each item's file is "<id>.png".
LibraryLists images(const QString &groups, const QString &items)
{
    LibraryLists out{QStringLiteral("image"), {}, {}};
    for (const QString &g : groups.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.groups.append(LibraryGroup(g.section(QLatin1Char(':'), 0, 0), g.section(QLatin1Char(':'), 1)));
    // Skipping empty parts lets a test pass an empty string for no items, and tolerates the spaces
    // left over when keepDeviceOnly() cuts its text at the bar.
    for (const QString &i : items.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString id = i.section(QLatin1Char('@'), 0, 0);
        out.items.append(LibraryItem(id, i.section(QLatin1Char('@'), 1), id + ".png", id + ".png", 3, 1));
    }
    return out;
}

// The group ids and item ids of a library, as images() takes them.
QString show(const LibraryLists &library)
{
    QStringList groups;
    for (const LibraryGroup &g : library.groups)
        groups << g.id() + ':' + g.name();
    QStringList items;
    for (const LibraryItem &i : library.items)
        items << i.id() + '@' + i.groupId();
    // The separator is written even when a side is empty, so a library without items shows as "b:B
    // | " with the space at the end, and an empty one as " | ". Expected strings must keep that
    // space.
    return groups.join(' ') + " | " + items.join(' ');
}

// A state whose listed image items ("i1 i2") have a complete upload; "i3?" only an upload address.
LibraryAccountState uploaded(const QString &ids)
{
    LibraryAccountState state;
    // The address goes into files for each id, and confirmed gets only those without the question
    // mark. From "x y?" both x and y have an address, "cloud/x" and "cloud/y", but only x counts
    // as uploaded.
    for (QString id : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool onlyAddress = id.endsWith(QLatin1Char('?'));
        id.chop(onlyAddress ? 1 : 0);
        const QString key = LibraryMerge::itemKey("image", id);
        state.files.insert(key, "cloud/" + id);
        if (!onlyAddress)
            state.confirmed.insert(key);
    }
    return state;
}

// Entries as "key" with the members a test looks at: "pos" and, for items, "groupId".
QString show(const SyncSnapshot &snapshot)
{
    QStringList parts;
    for (const SyncSnapshot::Entry &e : snapshot) {
        // An entry without "pos" shows as -1, which tells it apart from one at position 0. An item
        // y first in group a reads "image_item:y@0>a".
        QString part = e.key + '@' + QString::number(e.value->value("pos", qint64(-1)));
        if (e.value->contains("groupId"))
            part += '>' + QString::fromStdString(e.value->at("groupId").get<std::string>());
        parts << part;
    }
    return parts.join(' ');
}

// Size, time and cloud key are the values that images() and uploaded() use, and the position is 0.
// A record made here therefore equals the snapshot entry of an item that stands first in its
// group. The stored file name is a parameter so that a test can pass one that is refused.
Json itemRecord(const QString &id, const QString &group, const std::string &file)
{
    return {{"id", id.toStdString()},
            {"groupId", group.toStdString()},
            {"name", id.toStdString() + ".png"},
            {"file", file},
            {"size", 3},
            {"addedAt", 1},
            {"pos", 0},
            {"cloudKey", "cloud/" + id.toStdString()}};
}

// Records from "image_group:g1 -image_item:i1 image_item:i2@g1": a leading "-" is a deletion; an
// item's record names its group after "@"; a group's is named "G".
QList<RemoteChange> reply(const QString &text)
{
    QList<RemoteChange> out;
    for (QString key : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The sign must come off before the key is split, or it would end up in the kind.
        // "-image_item:x" gives kind image_item, id x, an empty object as data and the deleted
        // mark.
        const bool deleted = key.startsWith(QLatin1Char('-'));
        key.remove(0, deleted ? 1 : 0);
        const QString group = key.section(QLatin1Char('@'), 1);
        key = key.section(QLatin1Char('@'), 0, 0);
        const QString id = snapshotKeyId(key);
        Json data = Json::object();
        if (!deleted) {
            // An item written without "@" gets an empty groupId here, so rows that care about the
            // group have to name it.
            data = key.contains("_item:") ? itemRecord(id, group, id.toStdString() + ".png")
                                          : Json{{"id", id.toStdString()}, {"name", "G"}, {"pos", 0}};
        }
        out.append(RemoteChange(snapshotKeyKind(key), id, data, 5, deleted));
    }
    return out;
}

}  // namespace

// Checks LibraryMerge through its static functions, without a service or files. Qt Test calls each
// slot ending in _data first and then runs the slot of the same name once per row. The slots build
// their libraries and account state from the short texts read by images(), uploaded() and reply(),
// and compare the outcome as text from show(). No state is kept in the class, so rows and slots do
// not depend on one another.
class TstLibraryMerge : public QObject {
    Q_OBJECT

private slots:
    // Groups in list order, then group by group the items whose upload is complete; items of a
    // group that is gone come last.
    void snapshotOf_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<QString>("expected");
        // Positions count from 0 again in each group: y and z are 0 and 1 in a, and x is 0 in b
        // although it is first in the item list.
        QTest::newRow("items group by group") << "a:A b:B"
                                              << "x@b y@a z@a"
                                              << "x y z"
                                              << "image_group:a@0 image_group:b@1 image_item:y@0>a "
                                                 "image_item:z@1>a image_item:x@0>b";
        // y has only an address and z has nothing, so both stay out, and x is the only item in the
        // snapshot.
        QTest::newRow("upload not complete") << "a:A"
                                             << "x@a y@a z@a"
                                             << "x y?"
                                             << "image_group:a@0 image_item:x@0>a";
        // x keeps the id of its missing group; taking the snapshot does not move it to another
        // one. Finding a new group is left to mergeReply(), as orphansRescued() shows.
        QTest::newRow("group gone") << "a:A"
                                    << "x@gone y@a"
                                    << "x y"
                                    << "image_group:a@0 image_item:y@0>a "
                                       "image_item:x@0>gone";
    }
    void snapshotOf()
    {
        QFETCH(QString, groups);
        QFETCH(QString, items);
        QFETCH(QString, uploaded);
        QFETCH(QString, expected);
        // The fetched text hides the helper of the same name, hence the leading colons.
        const SyncSnapshot s = LibraryMerge::snapshotOf({images(groups, items)}, ::uploaded(uploaded));
        QCOMPARE(show(s), expected);
        // The record's cloud key comes from the account state, where uploaded() stored "cloud/x";
        // the item made by images() has none.
        if (const Json *x = s.value("image_item:x"))
            QCOMPARE((*x)["cloudKey"], Json("cloud/x"));
    }

    void canHold_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("held");
        // The rows below alter a copy of this value. The pattern they replace runs from the value
        // of "file" into the "size" key, so that it misses "name", which has the same value
        // "a.png". Reordering the members here would make those replacements hit nothing.
        const QByteArray item = R"({"groupId":"g","name":"a.png","file":"a.png","size":3,"addedAt":1})";
        QTest::newRow("group") << "image_group:g" << QByteArray(R"({"id":"g","name":"G"})") << true;
        QTest::newRow("group without a name") << "image_group:g" << QByteArray(R"({"id":"g","pos":3})") << false;
        QTest::newRow("group not an object") << "image_group:g" << QByteArray("[]") << false;
        QTest::newRow("item") << "image_item:a" << item << true;
        // canHold() is called with "image" as the only library, so a well-formed item of the file
        // library is refused for its kind alone.
        QTest::newRow("item of a library not here") << "file_item:a" << item << false;
        QTest::newRow("stored name refused")
            << "image_item:a" << QByteArray(item).replace("\"a.png\",\"size", "\"../a\",\"size") << false;
        QTest::newRow("stored name \"..\"")
            << "image_item:a" << QByteArray(item).replace("\"a.png\",\"size", "\"..\",\"size") << false;
        // Together with the row before, this fixes the rule for dots: ".." as the whole name is
        // refused, while a name that merely starts with a dot is fine.
        QTest::newRow("stored name with a leading dot")
            << "image_item:a" << QByteArray(item).replace("\"a.png\",\"size", "\".a\",\"size") << true;
        QTest::newRow("item without a name")
            << "image_item:a" << QByteArray(item).replace("\"name\":\"a.png\",", "") << false;
        // The stored name becomes the number 7. The value is still valid JSON, as it has to be,
        // since Json::parse() throws on anything else; it must be turned down with false and not
        // with an exception.
        QTest::newRow("item that does not read")
            << "image_item:a" << QByteArray(item).replace("\"a.png\",\"size", "7,\"size") << false;
    }
    void canHold()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, held);
        QCOMPARE(LibraryMerge::canHold({"image"}, key, Json::parse(value.toStdString())), held);
    }

    // What goes to the service: never a deletion of an item still here or of a record this
    // device cannot hold; a deletion of an uploaded file whose item went before it was sent.
    void pendingChanges_data()
    {
        QTest::addColumn<QString>("base");  // image keys of the base, as reply() reads them
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("uploaded");
        QTest::addColumn<QString>("expected");
        // Nothing goes out because reply() and images() agree in every member: group a is named
        // "G" at position 0, and x has the same size, time and cloud key on both sides.
        QTest::newRow("nothing changed") << "image_group:a image_item:x@a"
                                         << "x@a"
                                         << "x"
                                         << "";
        QTest::newRow("new group and item") << ""
                                            << "x@a"
                                            << "x"
                                            << "image_group:a image_item:x";
        // x is in the base and neither in the library nor in the upload state, so the difference
        // is a real deletion.
        QTest::newRow("item deleted here") << "image_group:a image_item:x@a"
                                           << ""
                                           << ""
                                           << "-image_item:x";
        // x is in the base but missing from the snapshot, as its upload is not complete. The plain
        // difference would read as a deletion, so the item list has to be consulted as well.
        QTest::newRow("item waiting for its upload") << "image_group:a image_item:x@a"
                                                     << "x@a"
                                                     << "x?"
                                                     << "";
        // y is in neither the base nor the library, so comparing those two shows nothing. Only the
        // address left in the state tells that a file was uploaded, and the deletion is made from
        // that.
        QTest::newRow("file uploaded, item gone before it was sent") << "image_group:a"
                                                                     << ""
                                                                     << "y?"
                                                                     << "-image_item:y";
        // The record "bad" is in the base and no item stands for it here, just as after a
        // deletion. What holds the deletion back is that its stored name is one this device
        // refuses.
        QTest::newRow("record this device cannot hold") << "image_group:a image_item:x@a image_item:bad@a"
                                                        << "x@a"
                                                        << "x bad"
                                                        << "";
    }
    void pendingChanges()
    {
        QFETCH(QString, base);
        QFETCH(QString, items);
        QFETCH(QString, uploaded);
        QFETCH(QString, expected);
        LibraryAccountState state = ::uploaded(uploaded);
        // Feeding the records through advanceBase() builds the base the way a received reply
        // would.
        LibraryMerge::advanceBase(state.base, reply(base));
        // reply() names each file after its id and cannot write a refused one, so the record is
        // replaced in the base.
        if (state.base.contains("image_item:bad"))
            state.base.insert("image_item:bad", itemRecord("bad", "a", "../bad"));
        const QList<LibraryLists> libraries{images("a:G", items)};
        const QList<RemoteChange> changes =
            LibraryMerge::pendingChanges(libraries, LibraryMerge::snapshotOf(libraries, state), state, 9);
        // Keys are joined in the order returned, so the rows also fix that a new group goes out
        // before its item.
        QStringList keys;
        for (const RemoteChange &c : changes)
            keys << (c.deleted() ? "-" : "") + c.key();
        QCOMPARE(keys.join(' '), expected);
    }

    // The reply's records update what the state knows of files and deletions; a deletion wins
    // even over an edit made here during the request.
    void replyRecordsUpdateState()
    {
        LibraryAccountState state = uploaded("x y");
        state.deleted = {"image_item:z", "image_group:b"};
        const QList<LibraryLists> libraries{images("a:Renamed", "x@a y@a")};
        // The snapshot sent still has the group as "G", while the libraries now say "Renamed".
        // That difference is what marks the rename as made during the request.
        const SyncSnapshot sent = LibraryMerge::snapshotOf({images("a:G", "x@a y@a")}, state);
        QList<RemoteChange> records = reply("-image_item:x image_item:z@a image_group:b");
        // Built by hand because the records from reply() carry a cloudKey for items, and this one
        // must lack it.
        records.append(RemoteChange(
            "image_item", "w",
            Json{{"id", "w"}, {"groupId", "a"}, {"name", "w.png"}, {"file", "w.png"}, {"size", 3}, {"addedAt", 1}}, 5));
        const LibraryReplyMerge result = LibraryMerge::mergeReply(libraries, state, sent, records, false, kRescueName);
        QVERIFY(!result.merged.contains("image_item:x"));
        // The set is replaced in both directions: z and b leave it because the reply holds them
        // again, and x enters it because the reply deletes it.
        QCOMPARE(state.deleted, QSet<QString>{"image_item:x"});
        // x loses its address and z gains one from its record. w is absent, as its record gave no
        // key, and is reported in withoutCloudKey instead.
        QCOMPARE(state.files.keys(), (QStringList{"image_item:y", "image_item:z"}));
        QCOMPARE(state.files.value("image_item:z"), "cloud/z");
        QCOMPARE(state.confirmed, (QSet<QString>{"image_item:y", "image_item:z"}));
        QCOMPARE(result.withoutCloudKey, QStringList{"image_item:w"});
        // The reply says nothing about group a, so the name given here during the request has to
        // stay.
        QCOMPARE((*result.merged.value("image_group:a"))["name"], Json("Renamed"));
    }

    // A record this device cannot hold stays out of the libraries and in the base as it came, and
    // what is sent afterwards never deletes it.
    void recordsThisDeviceCannotHold_data()
    {
        QTest::addColumn<QByteArray>("record");
        // Each row is a record as kind, id and data. In the raw string the doubled backslash is
        // JSON's escape, so the stored name is a, one backslash, b.
        QTest::newRow("stored name refused") << QByteArray(R"(["image_item","peer",{"id":"peer","groupId":"a",)"
                                                           R"("name":"p","file":"a\\b","size":3,"addedAt":1}])");
        QTest::newRow("item without a name")
            << QByteArray(R"(["image_item","peer",{"id":"peer","groupId":"a","file":"p.png","size":3}])");
        QTest::newRow("item that does not read")
            << QByteArray(R"(["image_item","peer",{"id":"peer","groupId":"a","name":"p","file":7}])");
        QTest::newRow("group without a name") << QByteArray(R"(["image_group","peer",{"id":"peer","pos":3}])");
    }
    void recordsThisDeviceCannotHold()
    {
        QFETCH(QByteArray, record);
        const Json r = Json::parse(record.toStdString());
        const QString kind = QString::fromStdString(r[0].get<std::string>());
        const QString id = QString::fromStdString(r[1].get<std::string>());
        const QString key = kind + ':' + id;
        LibraryAccountState state = uploaded("x");
        QList<LibraryLists> libraries{images("a:G", "x@a")};
        // The base starts equal to the library, so the record from the peer is the only thing that
        // could cause a change later in the test.
        LibraryMerge::advanceBase(state.base, reply("image_group:a image_item:x@a"));
        const QList<RemoteChange> records{RemoteChange(kind, id, r[2], 5)};
        const LibraryReplyMerge result =
            LibraryMerge::mergeReply(libraries, state, state.base, records, false, kRescueName);
        QCOMPARE(result.refused, QStringList{key});
        QVERIFY(!result.merged.contains(key));
        QCOMPARE(show(LibraryMerge::listsOf(result.merged, "image").lists), "a:G | x@a");
        // The merge comes first and the base moves on afterwards. From here the base has a record
        // that the libraries lack, which is the situation where a plain difference would send a
        // deletion.
        LibraryMerge::advanceBase(state.base, records);
        QCOMPARE(*state.base.value(key), r[2]);
        QVERIFY(
            LibraryMerge::pendingChanges(libraries, LibraryMerge::snapshotOf(libraries, state), state, 9).isEmpty());
        // Another round leaves it as it is.
        const LibraryReplyMerge quiet = LibraryMerge::mergeReply(libraries, state, state.base, {}, false, kRescueName);
        // "now" stands for the libraries as they are, so equality means the empty reply gave
        // nothing to apply, although the base still holds the refused record.
        QCOMPARE(show(quiet.merged), show(quiet.now));
    }

    // An item whose group is gone moves to the rescue group, which is added once; a group the
    // cloud holds and this device cannot, or one merged into a default group, is not gone.
    void orphansRescued_data()
    {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("rescued");
        // Both items lose their group in one reply, yet the rescue group appears once. They keep
        // positions 0 and 1, and listsOf() orders by position, so 2000000 puts the new group
        // behind those counted from 0.
        QTest::newRow("group deleted elsewhere") << "-image_group:a"
                                                 << "image_item:x@0>recovered-items image_item:y@1>recovered-items "
                                                    "image_group:recovered-items@2000000"
                                                 << "image_item:x image_item:y";
        QTest::newRow("item arrives in a group gone here")
            << "image_item:z@gone"
            << "image_group:a@0 image_item:x@0>a image_item:y@1>a "
               "image_item:z@0>recovered-items image_group:recovered-items@2000000"
            << "image_item:z";
        // The group is refused and so missing from the result, but z still points to it. Moving z
        // would be an edit of this device's own, undoing a placement that is right on the other
        // one.
        QTest::newRow("group this device cannot hold")
            << "image_group:peer image_item:z@peer"
            << "image_group:a@0 image_item:x@0>a image_item:y@1>a image_item:z@0>peer"
            << "";
        // z keeps the merged-away id at this stage. mergeDefaultGroups() is what follows the alias
        // and moves such an item.
        QTest::newRow("group merged into a default group")
            << "image_item:z@merged"
            << "image_group:a@0 image_item:x@0>a image_item:y@1>a image_item:z@0>merged"
            << "";
    }
    void orphansRescued()
    {
        QFETCH(QString, records);
        QFETCH(QString, expected);
        QFETCH(QString, rescued);
        LibraryAccountState state = uploaded("x y");
        state.defaultAliases["image_group:merged"] = {{"id", "a"}, {"name", "Default"}};
        const QList<LibraryLists> libraries{images("a:G", "x@a y@a")};
        const SyncSnapshot sent = LibraryMerge::snapshotOf(libraries, state);
        LibraryMerge::advanceBase(state.base, reply("image_group:a image_item:x@a image_item:y@a"));
        QList<RemoteChange> answer = reply(records);
        // reply() gives every group a name, so the record is swapped for one without it. This
        // relies on the row naming the group first.
        if (records.contains("peer"))
            answer[0] = RemoteChange("image_group", "peer", Json{{"id", "peer"}}, 5);
        const LibraryReplyMerge result = LibraryMerge::mergeReply(libraries, state, sent, answer, false, kRescueName);
        QCOMPARE(show(result.merged), expected);
        QCOMPARE(result.rescued.join(' '), rescued);
        if (!rescued.isEmpty())
            QCOMPARE((*result.merged.value("image_group:recovered-items"))["name"], Json("Recovered items"));
    }

    // On the account's first pull, a fresh device's only group, empty and default-named, gives
    // way to the account's groups, unless the account holds that very group.
    void firstPullGivesWay_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("records");
        QTest::addColumn<bool>("firstPull");
        QTest::addColumn<bool>("kept");
        // The group d counts as untouched because it is empty and has a default name; 默认 is
        // Chinese for "default". Each of the later rows that keep d breaks just one of the
        // conditions.
        QTest::newRow("gives way") << "d:默认"
                                   << ""
                                   << "image_group:a" << true << false;
        QTest::newRow("default in capitals") << "d:DEFAULT"
                                             << ""
                                             << "image_group:a" << true << false;
        QTest::newRow("account holds it") << "d:Default"
                                          << ""
                                          << "image_group:a image_group:d" << true << true;
        QTest::newRow("not the first pull") << "d:Default"
                                            << ""
                                            << "image_group:a" << false << true;
        // The reply does mention a group, but only to delete it. Giving way here would leave the
        // device without any group.
        QTest::newRow("account has no groups") << "d:Default"
                                               << ""
                                               << "-image_group:a" << true << true;
        QTest::newRow("group holds items") << "d:Default"
                                           << "x@d"
                                           << "image_group:a" << true << true;
        QTest::newRow("named group") << "d:Mine"
                                     << ""
                                     << "image_group:a" << true << true;
        // Both groups are empty and default-named, and still d stays: the rule is for a library
        // with a single group.
        QTest::newRow("two groups") << "d:Default e:Default"
                                    << ""
                                    << "image_group:a" << true << true;
    }
    void firstPullGivesWay()
    {
        QFETCH(QString, groups);
        QFETCH(QString, items);
        QFETCH(QString, records);
        QFETCH(bool, firstPull);
        QFETCH(bool, kept);
        LibraryAccountState state = uploaded(items.isEmpty() ? QString() : "x");
        const QList<LibraryLists> libraries{images(groups, items)};
        // The empty snapshot stands for a device that has sent nothing yet.
        const LibraryReplyMerge result =
            LibraryMerge::mergeReply(libraries, state, SyncSnapshot(), reply(records), firstPull, kRescueName);
        QCOMPARE(result.merged.contains("image_group:d"), kept);
        // Group a must be in the result exactly when the reply brought it, so in the row that
        // deletes it the check turns round.
        QVERIFY(result.merged.contains("image_group:a") != records.startsWith('-'));
    }

    // What this device alone holds survives a merge: items never uploaded, with their group, or in
    // the rescue group when that is gone; not what was uploaded or deleted by the service.
    void keepDeviceOnly_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("given");  // "groups | items"
        QTest::addColumn<QString>("expected");
        // Only the group that a kept item needs comes along: "old" is added after the given
        // groups, while "new" has no items and is dropped.
        QTest::newRow("device-only item with its group") << "old:Old new:New"
                                                         << "o@old"
                                                         << "b:B | "
                                                         << "b:B old:Old | o@old";
        QTest::newRow("given item not doubled") << "a:A"
                                                << "o@a"
                                                << "a:A | o@a"
                                                << "a:A | o@a";
        // u has a complete upload, so its absence from the given library means it is gone from the
        // account. Its group a is not carried over either, since no kept item needs it.
        QTest::newRow("uploaded item goes") << "a:A"
                                            << "u@a"
                                            << "b:B | "
                                            << "b:B | ";
        // An address without a complete upload means the service never got the whole file, so h is
        // still held by this device alone.
        QTest::newRow("upload address only stays") << "a:A"
                                                   << "h@a"
                                                   << " | "
                                                   << "a:A | h@a";
        QTest::newRow("deleted by the service") << "a:A"
                                                << "gone@a"
                                                << "a:A | "
                                                << "a:A | ";
        // Group "lost" is in neither library, so there is nothing to bring along. Both items go to
        // one rescue group, added after the given groups.
        QTest::newRow("group gone: rescue group") << ""
                                                  << "o@lost p@lost"
                                                  << "b:B | "
                                                  << "b:B recovered-items:Recovered items | "
                                                     "o@recovered-items p@recovered-items";
    }
    void keepDeviceOnly()
    {
        QFETCH(QString, groups);
        QFETCH(QString, items);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // All rows share this state: u is uploaded, h has only an address, "gone" was deleted by
        // the service, and any other id counts as never uploaded.
        LibraryAccountState state = uploaded("u h?");
        state.deleted.insert("image_item:gone");
        const LibraryLists result = LibraryMerge::keepDeviceOnly(
            images(groups, items), images(given.section('|', 0, 0), given.section('|', 1)), state, kRescueName);
        QCOMPARE(show(result), expected);
    }

    void withoutDeleted()
    {
        const LibraryLists library = images("a:A b:B", "x@a y@b");
        // Neither key matches: z is not in the library, and the x named is that of the file
        // library. The empty optional says that nothing was removed, so a caller can skip saving.
        QVERIFY(!LibraryMerge::withoutDeleted(library, {"image_item:z", "file_item:x"}));
        const std::optional<LibraryLists> left =
            LibraryMerge::withoutDeleted(library, {"image_group:b", "image_item:x"});
        QVERIFY(left);
        // y still names group b, which has just been removed. Items are taken out by their own key
        // only and are not moved.
        QCOMPARE(show(*left), "a:A | y@b");
    }

    // Default-named groups collapse into the one with the smallest id and stay remembered, so
    // that items arriving later in a merged-away group follow.
    void mergeDefaultGroups_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QByteArray>("aliases");
        QTest::addColumn<QString>("expected");  // empty: nothing changes
        QTest::addColumn<QByteArray>("aliasesAfter");
        // The smallest id wins and not the first in the list: d-a stays although d-b comes before
        // it. x moves to d-a, and the alias for d-b records the id and name of the group that took
        // it in.
        QTest::newRow("two defaults") << "p:Pics d-b:DEFAULT d-a:默认"
                                      << "x@d-b y@d-a z@p" << QByteArray("{}") << "p:Pics d-a:默认 | x@d-a y@d-a z@p"
                                      << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})");
        QTest::newRow("item arrives in a merged-away group")
            << "d-a:默认"
            << "x@d-b" << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})") << "d-a:默认 | x@d-a"
            << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})");
        // The alias leads to d-a, which is no longer here, so x goes to the present default d-c
        // and the alias is rewritten to match. Otherwise the next item from d-b would follow a
        // dead id.
        QTest::newRow("target gone: alias re-pointed to the default here")
            << "d-c:Default"
            << "x@d-b" << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})") << "d-c:Default | x@d-c"
            << QByteArray(R"({"image_group:d-b":{"id":"d-c","name":"Default"}})");
        // The alias keeps a name besides the id for this case: d-a is created again from the two,
        // behind the existing groups.
        QTest::newRow("no default here: the alias's group comes back")
            << "p:Pics"
            << "x@d-b" << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})") << "p:Pics d-a:默认 | x@d-a"
            << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"默认"}})");
        // An alias counts only while its group is missing. d-b is here under a name of its own, so
        // x stays in it, and the alias is left as it was.
        QTest::newRow("merged-away group renamed here stays")
            << "d-a:Default d-b:Holiday"
            << "x@d-b" << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"Default"}})") << ""
            << QByteArray(R"({"image_group:d-b":{"id":"d-a","name":"Default"}})");
        QTest::newRow("one default") << "d:Default p:Pics"
                                     << "x@d" << QByteArray("{}") << "" << QByteArray("{}");
        // d-a is the default here, so an alias leading away from it would contradict that. It is
        // dropped even though the lists do not change, which shows that the aliases can change
        // when the result is empty.
        QTest::newRow("target's own alias dropped")
            << "d-a:Default"
            << "x@d-a" << QByteArray(R"({"image_group:d-a":{"id":"d-0","name":"Default"}})") << "" << QByteArray("{}");
        QTest::newRow("aliases of the other library left alone")
            << "d-a:Default"
            << "" << QByteArray(R"({"file_group:d-b":{"id":"zz","name":"x"}})") << ""
            << QByteArray(R"({"file_group:d-b":{"id":"zz","name":"x"}})");
    }
    void mergeDefaultGroups()
    {
        QFETCH(QString, groups);
        QFETCH(QString, items);
        QFETCH(QByteArray, aliases);
        QFETCH(QString, expected);
        QFETCH(QByteArray, aliasesAfter);
        Json known = Json::parse(aliases.toStdString());
        // The aliases are passed in and updated in place, so they are compared on their own
        // afterwards.
        const std::optional<LibraryLists> result = LibraryMerge::mergeDefaultGroups(images(groups, items), known);
        // An empty text can only mean that no library was returned, as show() writes the separator
        // even for an empty one.
        QCOMPARE(result ? show(*result) : QString(), expected);
        QCOMPARE(known, Json::parse(aliasesAfter.toStdString()));
    }

    // A library rebuilt from a snapshot: each list by "pos" (ties in snapshot order, absent 0); an
    // item record that does not read is left out and named.
    void listsOf()
    {
        SyncSnapshot s;
        s.insert("image_group:b", Json{{"id", "b"}, {"name", "B"}, {"pos", 1}});
        // Without "pos" the group counts as 0 and comes before b at 1, although b was inserted
        // first.
        s.insert("image_group:a", Json{{"id", "a"}, {"name", "A"}});
        s.insert("file_group:f", Json{{"id", "f"}, {"name", "F"}, {"pos", 0}});
        s.insert("image_item:y", itemRecord("y", "a", "y.png"));
        Json x = itemRecord("x", "b", "x.png");
        // Positions may be negative and fractional. Items form one list ordered by position across
        // groups, so x in b at -1.5 precedes y in a at 0, whatever the order of the groups.
        x["pos"] = -1.5;
        s.insert("image_item:x", x);
        s.insert("image_item:bad", Json{{"groupId", "a"}, {"name", 3}});
        const LibraryListsOf out = LibraryMerge::listsOf(s, "image");
        QCOMPARE(show(out.lists), "a:A b:B | x@b y@a");
        QCOMPARE(out.malformed, QStringList{"image_item:bad"});
        QVERIFY(LibraryMerge::samePart(s, s, "image"));
        SyncSnapshot other = s;
        // Removing the file group must be seen in the file part and leave the image part equal.
        other.remove("file_group:f");
        QVERIFY(LibraryMerge::samePart(s, other, "image"));
        QVERIFY(!LibraryMerge::samePart(s, other, "file"));
        // The key and position of y stay the same and only its group changes from a to b, so
        // samePart() has to compare the values and not just the keys.
        other.insert("image_item:y", itemRecord("y", "b", "y.png"));
        QVERIFY(!LibraryMerge::samePart(s, other, "image"));
    }
};

QTEST_MAIN(TstLibraryMerge)
#include "tst_library_merge.moc"
