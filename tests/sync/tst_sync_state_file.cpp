// "sync_state.json": its codec (a whole round trip, damaged files read as far as they go) and its
// writes (in turn, joined while waiting, left out when nothing changed, the token kept apart).
#include "sync/sync_state_file.h"

#include "support/await.h"
#include "support/memory_storage.h"
#include "support/sync_device.h"

#include <QtTest>

#include <qcoro/qcorofuture.h>

using Json = nlohmann::ordered_json;

namespace {

SyncState fullState()
{
    SyncState s;
    s.email = QStringLiteral("a@example.com");
    s.cursor = 42;
    s.base.insert(QStringLiteral("group:g1"), Json{{"name", "Ünïcode \"quoted\""}, {"pos", 0}});
    s.base.insert(QStringLiteral("phrase:p1"), Json{{"group", "g1"}, {"images", {"a.jpg"}}, {"pos", 1.5}});
    s.uploaded = {QStringLiteral("b.jpg"), QStringLiteral("a.jpg")};
    s.phantoms = {QStringLiteral("group:sample-g0")};
    s.lastSync = QDateTime::fromMSecsSinceEpoch(1'800'000'000'123LL);
    s.reconcileBackedUp = 3;
    s.reconcileBackupFile = QStringLiteral("/data/sync_dropped_backup/x.json");
    s.info = AccountInfo(7, QStringLiteral("a@example.com"), {QStringLiteral("password")}, std::nullopt, false, 2);
    s.guest = true;
    return s;
}

QCoro::Task<> settle(QFuture<void> future) { co_await future; }

}  // namespace

class TstSyncStateFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip()
    {
        const SyncState s = fullState();
        const QByteArray text = s.encode();
        const SyncState::Decoded d = SyncState::decode(text);
        QVERIFY(!d.fault);
        QVERIFY(!d.hasLegacyToken);
        QCOMPARE(d.state.email, s.email);
        QCOMPARE(d.state.cursor, s.cursor);
        QCOMPARE(d.state.base.keys(), s.base.keys());
        for (const SyncSnapshot::Entry &e : s.base)
            QCOMPARE(d.state.base.value(e.key)->dump(), e.value->dump());
        QCOMPARE(d.state.uploaded, s.uploaded);
        QCOMPARE(d.state.phantoms, s.phantoms);
        QCOMPARE(d.state.lastSync, s.lastSync);
        QCOMPARE(d.state.reconcileBackedUp, s.reconcileBackedUp);
        QCOMPARE(d.state.reconcileBackupFile, s.reconcileBackupFile);
        QCOMPARE(d.state.info, s.info);
        QCOMPARE(d.state.guest, s.guest);
        // The text is what a JSON writer would give, and encoding it again gives the same bytes.
        QCOMPARE(QByteArray::fromStdString(Json::parse(text.toStdString()).dump()), text);
        QCOMPARE(d.state.encode(), text);
    }

    // A damaged file is read member by member up to the fault; what comes after it stays empty.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fault");
        QTest::addColumn<QString>("email");
        QTest::addColumn<qint64>("cursor");
        QTest::addColumn<int>("baseSize");
        QTest::addColumn<QStringList>("uploaded");

        QTest::newRow("not json") << QByteArray("{\"email\":") << true << QString() << 0LL << 0 << QStringList();
        QTest::newRow("not an object") << QByteArray("[1]") << true << QString() << 0LL << 0 << QStringList();
        QTest::newRow("cursor a text") << QByteArray(R"({"email":" A@Example.com ","cursor":"5","base":{}})")
                                       << true << QStringLiteral("a@example.com") << 0LL << 0 << QStringList();
        QTest::newRow("base entry not an object")
            << QByteArray(R"({"email":"a@x.io","cursor":5,"base":{"group:g":1},"uploaded":["x"]})") << true
            << QStringLiteral("a@x.io") << 5LL << 0 << QStringList();
        QTest::newRow("uploaded holds a number")
            << QByteArray(R"({"cursor":5,"base":{"group:g":{}},"uploaded":["x",1]})") << true << QString() << 5LL << 1
            << QStringList();
        QTest::newRow("repeats and unknown members")
            << QByteArray(R"({"email":null,"cursor":2.9,"uploaded":["x","y","x"],"later":true})") << false << QString()
            << 2LL << 0 << QStringList{QStringLiteral("x"), QStringLiteral("y")};
    }

    void damaged()
    {
        QFETCH(QByteArray, text);
        const SyncState::Decoded d = SyncState::decode(text);
        QTEST(d.fault.has_value(), "fault");
        QTEST(d.state.email.value_or(QString()), "email");
        QTEST(d.state.cursor, "cursor");
        QTEST(int(d.state.base.size()), "baseSize");
        QTEST(d.state.uploaded, "uploaded");
        if (d.fault)
            QVERIFY2(!d.fault->contains(QLatin1String("A@Example")), qPrintable(*d.fault));  // no input bytes
    }

    // Saves asked for while one waits join it; each takes the state as its turn finds it; a save
    // that changes nothing writes nothing.
    void writesInTurn()
    {
        auto storage = std::make_shared<MemoryStorage>();
        SyncState state = fullState();
        int captures = 0;
        SyncStateFile::Capture capture{[] { return std::optional<QString>(); },
                                       [&] {
                                           ++captures;
                                           return state;
                                       }};
        SyncStateFile file(storage, nullptr, capture);
        QFuture<void> first = file.save();
        state.cursor = 43;
        QFuture<void> second = file.save();
        state.cursor = 44;
        QFuture<void> third = file.save();
        awaitTask(settle(third));
        QVERIFY(first.isFinished() && second.isFinished());
        QCOMPARE(captures, 2);
        QCOMPARE(storage->writes, 2);
        QCOMPARE(SyncState::decode(storage->text->toUtf8()).state.cursor, 44);

        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 2);
        state.guest = false;
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 3);
        // The base written again as it was until it changes, then as it is.
        state.base.insert(QStringLiteral("group:g1"), Json{{"name", "renamed"}, {"pos", 0}});
        state.base.remove(QStringLiteral("phrase:p1"));
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 4);
        const SyncState::Decoded written = SyncState::decode(storage->text->toUtf8());
        QCOMPARE(written.state.base.keys(), QStringList{QStringLiteral("group:g1")});
        QCOMPARE(written.state.base.value(QStringLiteral("group:g1"))->dump(), R"({"name":"renamed","pos":0})");
        QCOMPARE(written.state.encode(), storage->text->toUtf8());
    }

    // The base's text is made again only where entries changed: after each kind of change the
    // file holds what encoding the whole state afresh gives.
    void baseEncodedAgainInPart()
    {
        auto storage = std::make_shared<MemoryStorage>();
        SyncState state = fullState();
        for (int i = 0; i < 20; ++i)
            state.base.insert(QStringLiteral("phrase:q%1").arg(i), Json{{"groupId", "g1"}, {"pos", i}});
        SyncStateFile file(storage, nullptr, {[] { return std::optional<QString>(); }, [&] { return state; }});
        const QList<std::function<void(SyncSnapshot &)>> changes{
            [](SyncSnapshot &b) { b.insert(QStringLiteral("phrase:q3"), Json{{"content", "edited"}}); },
            [](SyncSnapshot &b) { b.remove(QStringLiteral("phrase:q0")); },
            [](SyncSnapshot &b) { b.insert(QStringLiteral("phrase:new\"quoted\""), Json{{"pos", 99}}); },
            [](SyncSnapshot &b) {  // moved to the end
                const SyncSnapshot::Value v = b.shared(QStringLiteral("group:g1"));
                b.remove(QStringLiteral("group:g1"));
                b.insert(QStringLiteral("group:g1"), v);
            },
            [](SyncSnapshot &b) {  // most entries gone: the snapshot squeezes its holes
                for (int i = 1; i < 18; ++i)
                    b.remove(QStringLiteral("phrase:q%1").arg(i));
            },
            [](SyncSnapshot &b) { b = SyncSnapshot(); },
            [](SyncSnapshot &b) { b.insert(QStringLiteral("group:g2"), Json{{"name", "again"}}); },
        };
        awaitTask(settle(file.save()));
        QCOMPARE(storage->text->toUtf8(), state.encode());
        for (qsizetype i = 0; i < changes.size(); ++i) {
            changes[i](state.base);
            awaitTask(settle(file.save()));
            QVERIFY2(storage->text->toUtf8() == state.encode(), qPrintable(QString::number(i)));
        }
        QCOMPARE(storage->writes, changes.size() + 1);
    }

    // A save that moves only the time of the last sync writes the small file beside the state;
    // any other change writes the state with its time, the small file deleted first.
    void timeKeptApart()
    {
        auto storage = std::make_shared<MemoryStorage>();
        auto times = std::make_shared<MemoryStorage>();
        SyncState state = fullState();
        SyncStateFile file(storage, nullptr, {[] { return std::optional<QString>(); }, [&] { return state; }}, times);
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 1);
        QVERIFY(!times->text);

        state.lastSync = state.lastSync->addSecs(60);
        awaitTask(settle(file.save()));
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 1);
        QCOMPARE(times->writes, 1);
        QCOMPARE(Json::parse(times->text->toStdString()),
                 (Json{{"email", "a@example.com"}, {"lastSync", state.lastSync->toMSecsSinceEpoch()}}));
        QCOMPARE(SyncState::decode(storage->text->toUtf8()).state.lastSync, fullState().lastSync);
        // A base of equal entries that are other values (as read back at start) is the same.
        state.base = SyncState::decode(state.encode()).state.base;
        state.lastSync = state.lastSync->addSecs(60);
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 1);
        QCOMPARE(times->writes, 2);

        const int removes = times->removes;
        state.cursor = 50;
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 2);
        QCOMPARE(times->removes, removes + 1);
        QVERIFY(!times->text);
        QCOMPARE(SyncState::decode(storage->text->toUtf8()).state.lastSync, state.lastSync);

        // Without an account the time has no small file to go to.
        state.lastSync = state.lastSync->addSecs(60);
        state.email.reset();
        awaitTask(settle(file.save()));
        QCOMPARE(storage->writes, 3);
        QCOMPARE(times->writes, 2);
    }

    // Loading takes the newer of the two times, the small file's only for the account it names.
    void newerTimeWins_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("beside");  // empty: no small file
        QTest::addColumn<qint64>("lastSync");    // 0: none

        const QByteArray at1000 = R"({"email":"a@example.com","cursor":1,"lastSync":1000})";
        QTest::newRow("newer beside it") << at1000 << QByteArray(R"({"email":"a@example.com","lastSync":2000})")
                                         << 2000LL;
        QTest::newRow("older beside it") << QByteArray(R"({"email":"a@example.com","cursor":1,"lastSync":3000})")
                                         << QByteArray(R"({"email":"a@example.com","lastSync":2000})") << 3000LL;
        QTest::newRow("none in the state") << QByteArray(R"({"email":"a@example.com","cursor":1,"lastSync":null})")
                                           << QByteArray(R"({"email":"a@example.com","lastSync":2000})") << 2000LL;
        QTest::newRow("another account") << at1000 << QByteArray(R"({"email":"b@example.com","lastSync":2000})")
                                         << 1000LL;
        QTest::newRow("signed out since") << QByteArray(R"({"email":null,"cursor":0,"lastSync":null})")
                                          << QByteArray(R"({"email":"a@example.com","lastSync":2000})") << 0LL;
        QTest::newRow("unreadable") << at1000 << QByteArray(R"({"email":"a@example.com","lastSync":)") << 1000LL;
        QTest::newRow("a text for a time")
            << at1000 << QByteArray(R"({"email":"a@example.com","lastSync":"9"})") << 1000LL;
        QTest::newRow("none beside it") << at1000 << QByteArray() << 1000LL;
    }
    void newerTimeWins()
    {
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, beside);
        QFETCH(qint64, lastSync);
        auto storage = std::make_shared<MemoryStorage>();
        auto times = std::make_shared<MemoryStorage>();
        storage->text = QString::fromUtf8(state);
        if (!beside.isEmpty())
            times->text = QString::fromUtf8(beside);
        SyncStateFile file(storage, nullptr, {[] { return std::optional<QString>(); }, [] { return SyncState(); }},
                           times);
        const SyncStateFile::Loaded loaded = awaitTask(file.load());
        QVERIFY(loaded.whole);
        QCOMPARE(loaded.state.lastSync ? loaded.state.lastSync->toMSecsSinceEpoch() : 0, lastSync);
    }

    // The token lives in the credential store only; a file that still holds one gives it up.
    void tokenKeptApart()
    {
        auto storage = std::make_shared<MemoryStorage>();
        auto credentials = std::make_shared<FakeCredentialStore>();
        storage->text = QStringLiteral(R"({"email":"a@x.io","token":"t-123","cursor":9})");
        std::optional<QString> token;
        SyncStateFile file(storage, credentials, {[&] { return token; }, [] { return fullState(); }});
        const SyncStateFile::Loaded loaded = awaitTask(file.load());
        QVERIFY(loaded.whole);
        QVERIFY(loaded.needsRewrite);
        QCOMPARE(loaded.token, QStringLiteral("t-123"));
        QCOMPARE(loaded.state.cursor, 9);

        token = loaded.token;
        awaitTask(settle(file.save()));
        QCOMPARE(credentials->items.value(SyncStateFile::kCredentialKey), QStringLiteral("t-123"));
        QVERIFY(!storage->text->contains(QLatin1String("t-123")));

        // The next start reads it back from the credential store.
        SyncStateFile again(storage, credentials, {[&] { return token; }, [] { return fullState(); }});
        QCOMPARE(awaitTask(again.load()).token, QStringLiteral("t-123"));
        again.forget();
        QTRY_VERIFY(!credentials->items.contains(SyncStateFile::kCredentialKey));
    }
};

QTEST_GUILESS_MAIN(TstSyncStateFile)
#include "tst_sync_state_file.moc"
