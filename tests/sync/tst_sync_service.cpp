// The sync engine against the loopback service: triggers, refusals, session operations, the first
// sync of an account, pictures, and the paths where a naive merge loses an edit.
#include "sync/sync_service.h"

#include "l10n/lang.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_service.h"
#include "support/sync_device.h"
#include "support/test_env.h"
#include "support/test_files.h"
#include "sync/local_data_wiper.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

const QString kPassword = QStringLiteral("secret1");

QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

Json readJson(const QString &path)
{
    const QByteArray bytes = readFile(path);
    return bytes.isEmpty() ? Json() : Json::parse(bytes.toStdString());
}

QString contentOf(SyncDevice &d, const QString &id)
{
    const std::optional<Phrase> p = d.store->phraseById(id);
    return p ? p->content() : QStringLiteral("<none>");
}

QCoro::Task<> both(QCoro::Task<> a, QCoro::Task<> b)
{
    co_await std::move(a);
    co_await std::move(b);
}

}  // namespace

class TstSyncService : public QObject, LoopbackServiceTest {
    Q_OBJECT
    int m_folders = 0;

    std::unique_ptr<SyncDevice> device(qint64 clockStartMs = 1'800'000'000'000LL)
    {
        return std::make_unique<SyncDevice>(m_env->root() + QStringLiteral("/device%1").arg(++m_folders),
                                            m_service->baseUrl(), clockStartMs);
    }
    // Makes the account (once) and signs the device in; returns after the first run.
    void signIn(SyncDevice &d, const QString &email = QStringLiteral("a@example.com"))
    {
        try {
            m_service->createAccount(email, kPassword);
        } catch (const std::exception &) {
            // made by an earlier device
        }
        awaitTask(d.engine->login(email, kPassword));
        d.sync();
        QCOMPARE(d.engine->status(), SyncStatus::idle);
    }
    Json requests() const { return m_service->requests(); }
    int count(const char *method, const QString &path) const
    {
        int n = 0;
        for (const Json &r : requests())
            n += text(r["method"]) == method && text(r["path"]) == path;
        return n;
    }
    // The service's live record data for a key, or null.
    Json record(const QString &email, const QString &key) const
    {
        const Json reply = m_service->get(QStringLiteral("records?email=%1&channel=sync&since=0").arg(email));
        Json found;
        for (const Json &r : reply["changes"]) {
            if (text(r["kind"]) + ":" + text(r["id"]) == key)
                found = r.value("deleted", false) ? Json() : r["data"];
        }
        return found;
    }
    PhraseGroup firstGroup(SyncDevice &d) { return d.store->groups().first(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init() { resetService(); }
    void cleanupTestCase() { m_service.reset(); }

    // Ten edits within 3 s start one run, 3 s after the last; the run's own writes start none.
    void debounce()
    {
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        signIn(*b);
        awaitTask(b->store->addGroup("from b"));
        b->sync();
        m_service->clearRequests();
        for (int i = 0; i < 10; ++i) {
            if (i > 0)
                a->timers->advance(200);
            awaitTask(a->store->addGroup(QStringLiteral("G%1").arg(i)));
        }
        a->timers->advance(2999);
        QVERIFY2(requests().empty(), requests().dump().c_str());
        a->timers->advance(1);
        QCOMPARE(a->engine->status(), SyncStatus::syncing);
        QTRY_COMPARE_WITH_TIMEOUT(a->engine->status(), SyncStatus::idle, 20000);
        QCOMPARE(count("GET", "/account/me"), 1);
        QCOMPARE(a->store->groups().size(), 12);  // B's group came in through the run's own write
        m_service->clearRequests();
        a->timers->advance(10000);
        QVERIFY(a->settled());
        QVERIFY2(requests().empty(), requests().dump().c_str());
    }

    // A request during a run joins it and asks for one more pass.
    void syncNowJoins()
    {
        auto a = device();
        signIn(*a);
        m_service->clearRequests();
        // The second request comes while the pass waits for its exchange.
        m_service->fault(Json{{"path", "/sync"}, {"delay", 0.3}});
        QCoro::Task<> first = a->engine->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", "/sync") == 1, 10000);
        awaitTask(both(std::move(first), a->engine->syncNow()), 30000);
        QCOMPARE(count("GET", "/account/me"), 1);
        QCOMPARE(count("POST", "/sync"), 2);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");  // of the service's failure kept to show; -1: none
        QTest::addColumn<int>("failure");
        using Code = SyncApiException::Code;
        const int none = int(SyncService::Failure::none);
        QTest::newRow("401 signs out") << QByteArray(R"({"status":401,"body":{"detail":"not signed in"}})")
                                       << int(SyncStatus::signedOut) << int(Code::notSignedIn) << none;
        QTest::newRow("403 goes idle without a word")
            << QByteArray(R"({"status":403,"body":{"detail":"nope"}})") << int(SyncStatus::idle) << -1 << none;
        QTest::newRow("another status keeps the service's failure")
            << QByteArray(R"({"status":500,"body":{"detail":"boom"}})") << int(SyncStatus::error) << int(Code::refused)
            << none;
        QTest::newRow("a reply of the wrong shape")
            << QByteArray(R"({"status":200,"raw_body":"[1]"})") << int(SyncStatus::error) << -1
            << int(SyncService::Failure::retrying);
        QTest::newRow("a connection that breaks before the answer")
            << QByteArray(R"({"cut":"head"})") << int(SyncStatus::error) << int(Code::unreachable) << none;
    }
    void refusals()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(int, failure);
        auto a = device();
        signIn(*a);
        Json injected = Json::parse(fault.toStdString());
        injected["path"] = "/sync";
        m_service->fault(injected);
        a->sync();
        QCOMPARE(int(a->engine->status()), status);
        const std::optional<SyncApiException> &refusal = a->engine->serviceFailure();
        QCOMPARE(refusal ? int(refusal->code()) : -1, code);
        QCOMPARE(int(a->engine->failure()), failure);
        const Json state = readJson(a->stateFile());
        QVERIFY(!state.contains("token"));
        if (status == int(SyncStatus::signedOut)) {
            QVERIFY(a->credentials->items.isEmpty());
            QCOMPARE(state["cursor"], 0);
            QCOMPARE(state["base"], Json::object());
            QVERIFY(state["email"].is_null());
            return;
        }
        QVERIFY(a->engine->signedIn());
        if (status != int(SyncStatus::error))
            return;
        // It retries by itself, 30 s on.
        m_service->clearRequests();
        a->timers->advance(29999);
        QCOMPARE(count("POST", "/sync"), 0);
        a->timers->advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(a->engine->status(), SyncStatus::idle, 20000);
        QVERIFY(!a->engine->serviceFailure());
    }

    // The store cannot be written after an exchange: the run reports a full disk, and the next
    // run neither sends the service's own older values back nor forgets what it merged.
    void storeWriteFailsAfterExchange()
    {
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        signIn(*b);
        const Phrase x = awaitTask(b->store->addPhrase(firstGroupOrMake(*b), "one"));
        b->sync();
        a->sync();
        QCOMPARE(contentOf(*a, x.id()), QString("one"));
        awaitTask(b->store->updatePhrase(x.id(), {.content = QString("two")}));
        b->sync();
        const Json before = readJson(a->stateFile());
        a->phraseFile->diskFull = true;
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::error);
        QCOMPARE(a->engine->failure(), SyncService::Failure::diskFull);
        QVERIFY(!a->engine->serviceFailure());
        QCOMPARE(contentOf(*a, x.id()), QString("two"));  // in memory
        // The state file still matches "phrases.json", which holds "one".
        QCOMPARE(readJson(a->stateFile())["cursor"], before["cursor"]);

        awaitTask(b->store->updatePhrase(x.id(), {.content = QString("three")}));
        b->sync();
        a->phraseFile->diskFull = false;
        awaitTask(a->store->addPhrase(firstGroup(*a).id(), "something new on a"));
        a->sync();
        b->sync();
        QCOMPARE(contentOf(*a, x.id()), QString("three"));
        QCOMPARE(contentOf(*b, x.id()), QString("three"));
        QCOMPARE(text(record("a@example.com", "phrase:" + x.id())["content"]), QString("three"));
        QCOMPARE(readJson(a->stateFile())["cursor"].get<qint64>(), a->engine->cursor());
        QCOMPARE(a->engine->failure(), SyncService::Failure::none);
    }

    // A phrase added on one device to a group another device deleted is kept, in whichever
    // order the two reach the service.
    void phraseInGroupDeletedElsewhere_data()
    {
        QTest::addColumn<bool>("adderFirst");
        QTest::newRow("the phrase reaches the service first") << true;
        QTest::newRow("the deletion reaches the service first") << false;
    }
    void phraseInGroupDeletedElsewhere()
    {
        QFETCH(bool, adderFirst);
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        awaitTask(a->store->addGroup("Home"));
        const PhraseGroup doomed = awaitTask(a->store->addGroup("Doomed"));
        a->sync();
        signIn(*b);
        QCOMPARE(b->store->groups().size(), 3);  // with the "Default" group the first sync gave A
        const Phrase p = awaitTask(b->store->addPhrase(doomed.id(), "written on b"));
        awaitTask(a->store->deleteGroup(doomed.id()));
        if (adderFirst) {
            b->sync();
            a->sync();
            a->sync();
        } else {
            a->sync();
            b->sync();
            b->sync();
            a->sync();
        }
        b->sync();
        for (SyncDevice *d : {a.get(), b.get()}) {
            const std::optional<Phrase> kept = d->store->phraseById(p.id());
            QVERIFY(kept);
            QCOMPARE(kept->content(), QString("written on b"));
            QCOMPARE(kept->groupId(), QString("recovered-items"));
            QVERIFY(!d->store->groupById(doomed.id()));
        }
        QCOMPARE(text(record("a@example.com", "phrase:" + p.id())["groupId"]), QString("recovered-items"));
    }

    // Both hold the rescue group; B deletes it while A renames it. A's rename is an edit, which
    // outlives the deletion, so it goes out and comes back to B: after a quiet round both devices
    // and the service hold the same.
    void renamedRescueGroupDeletedElsewhere()
    {
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        m_service->control("records", Json{{"email", "a@example.com"},
                                           {"channel", "sync"},
                                           {"changes",
                                            {{{"kind", "group"},
                                              {"id", "recovered-items"},
                                              {"data", {{"name", "Recovered items"}, {"pos", 0}}},
                                              {"updated_at", 1},
                                              {"deleted", false}}}}});
        a->sync();
        signIn(*b);
        QVERIFY(a->store->groupById("recovered-items"));
        QVERIFY(b->store->groupById("recovered-items"));
        awaitTask(b->store->deleteGroup("recovered-items"));
        awaitTask(a->store->renameGroup("recovered-items", "Old things"));
        b->sync();
        a->sync();
        b->sync();
        a->sync();
        const auto groupsOf = [](SyncDevice &d) {
            QStringList out;
            for (const PhraseGroup &g : d.store->groups())
                out << g.id() + "=" + g.name();
            return out;
        };
        QCOMPARE(groupsOf(*a), groupsOf(*b));
        QVERIFY(groupsOf(*a).contains("recovered-items=Old things"));
        QCOMPARE(text(record("a@example.com", "group:recovered-items")["name"]), QString("Old things"));
    }

    // A's send of its edit fails; B then edits the same phrase. A send the service refused leaves
    // A's edit an edit like any other: against B's edit of the same field it wins, as the later
    // one to reach the service. A send without an answer may have reached the service (its
    // answer may have broken off after the service applied it, and B then edited on top of it):
    // B's later change wins, and A's value goes to the dropped-items backup.
    void editOfAFailedSend_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("applied");  // the service holds A's edit after the failed send
        QTest::addColumn<bool>("wins");     // A's edit is what both devices end with
        QTest::newRow("refused") << QByteArray(R"({"status":500,"body":{"detail":"boom"}})") << false << true;
        QTest::newRow("cut before the answer") << QByteArray(R"({"cut":"head"})") << false << false;
        QTest::newRow("cut in the answer") << QByteArray(R"({"cut":"body"})") << true << false;
    }
    void editOfAFailedSend()
    {
        QFETCH(QByteArray, fault);
        QFETCH(bool, applied);
        QFETCH(bool, wins);
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        const Phrase x = awaitTask(a->store->addPhrase(firstGroupOrMake(*a), "start"));
        a->sync();
        signIn(*b);
        awaitTask(a->store->updatePhrase(x.id(), {.content = QString("a1")}));
        // The first /sync fetches, the second sends and fails.
        Json injected = Json::parse(fault.constBegin(), fault.constEnd());
        injected["path"] = "/sync";
        injected["after"] = 1;
        m_service->fault(injected);
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::error);
        QCOMPARE(text(record("a@example.com", "phrase:" + x.id())["content"]), QString(applied ? "a1" : "start"));
        b->sync();
        QCOMPARE(contentOf(*b, x.id()), QString(applied ? "a1" : "start"));
        awaitTask(b->store->updatePhrase(x.id(), {.content = QString("b1")}));
        b->sync();
        a->sync();
        b->sync();
        const QString kept = wins ? "a1" : "b1";
        for (SyncDevice *d : {a.get(), b.get()}) {
            QCOMPARE(d->engine->status(), SyncStatus::idle);
            QCOMPARE(contentOf(*d, x.id()), kept);
        }
        QCOMPARE(text(record("a@example.com", "phrase:" + x.id())["content"]), kept);
        // A value of A that lost is in the backup.
        QCOMPARE(a->engine->reconcileBackedUp(), wins ? 0 : 1);
        if (!wins) {
            const Json backup = readJson(*a->engine->reconcileBackupFile());
            QCOMPARE(text(backup["items"][0]["key"]), "phrase:" + x.id());
            QCOMPARE(text(backup["items"][0]["local"]["content"]), QString("a1"));
            QCOMPARE(text(backup["items"][0]["cloud"]["content"]), QString("b1"));
        }
    }

    // One device edits a phrase's text while the other adds a phrase in front of it (which moves
    // it): both changes stay.
    void editAndMoveOfOnePhrase()
    {
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        const Phrase x = awaitTask(a->store->addPhrase(firstGroupOrMake(*a), "first"));
        a->sync();
        signIn(*b);
        awaitTask(a->store->updatePhrase(x.id(), {.content = QString("edited on a")}));
        a->sync();
        const Phrase y = awaitTask(b->store->addPhrase(x.groupId(), "added on b"));
        b->sync();
        a->sync();
        for (SyncDevice *d : {a.get(), b.get()}) {
            QCOMPARE(contentOf(*d, x.id()), QString("edited on a"));
            QCOMPARE(contentOf(*d, y.id()), QString("added on b"));
        }
        QCOMPARE(a->store->phrasesIn(x.groupId()).first().id(), y.id());
        QCOMPARE(b->store->phrasesIn(x.groupId()).first().id(), y.id());
    }

    void firstSyncDropsLoneDefaultGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Default") << "Default" << false;
        QTest::newRow("默认") << "默认" << false;
        QTest::newRow("a name the user gave") << "Work" << true;
    }
    void firstSyncDropsLoneDefaultGroup()
    {
        QFETCH(QString, name);
        QFETCH(bool, kept);
        auto cloud = device();
        signIn(*cloud);
        awaitTask(cloud->store->addGroup("Cloud group"));
        cloud->sync();
        auto fresh = device(1'900'000'000'000LL);
        const PhraseGroup own = awaitTask(fresh->store->addGroup(name));
        signIn(*fresh);
        QCOMPARE(bool(fresh->store->groupById(own.id())), kept);
        QCOMPARE(record("a@example.com", "group:" + own.id()).is_object(), kept);
        QCOMPARE(fresh->store->groups().size(), kept ? 3 : 2);
    }

    // An account's first sync on a device that holds other copies: the cloud's win, the local
    // ones are kept in the dated backup with their pictures, which goes after 30 days.
    void firstSyncBackupOfDroppedEntries()
    {
        auto cloud = device();
        signIn(*cloud);
        const PhraseGroup g = awaitTask(cloud->store->addGroup("Shared"));
        cloud->sync();
        // The same phrase id with another text, as a restored copy would have it.
        m_service->control("records",
                           Json{{"email", "a@example.com"},
                                {"channel", "sync"},
                                {"changes",
                                 Json::array({{{"kind", "phrase"},
                                               {"id", "x1"},
                                               {"data",
                                                {{"groupId", g.id().toStdString()},
                                                 {"content", "cloud text"},
                                                 {"images", Json::array()},
                                                 {"pos", 0}}},
                                               {"updated_at", 1000},
                                               {"deleted", false}}})}});
        auto d = device(1'900'000'000'000LL);
        awaitTask(d->store->saveImageFile("pic.jpg", "picture bytes"));
        awaitTask(
            d->store->replaceAll({PhraseGroup(g.id(), "Shared")},
                                 {Phrase("x1", g.id(), "local text", {"pic.jpg"}), Phrase("mine", g.id(), "mine")}));
        signIn(*d);
        QCOMPARE(contentOf(*d, "x1"), QString("cloud text"));
        QCOMPARE(contentOf(*d, "mine"), QString("mine"));
        QCOMPARE(text(record("a@example.com", "phrase:mine")["content"]), QString("mine"));
        QCOMPARE(d->engine->reconcileBackedUp(), 1);
        const QString file = d->engine->reconcileBackupFile().value_or(QString());
        QVERIFY(file.startsWith(d->folder + "/sync_dropped_backup/dropped_c"));
        const Json doc = readJson(file);
        QCOMPARE(doc["account"], "a@example.com");
        QCOMPARE(doc["items"][0]["reason"], "cloud-replaced");
        QCOMPARE(doc["items"][0]["local"]["content"], "local text");
        const QString copies = d->folder + "/sync_dropped_backup/" + text(doc["imagesDir"]);
        QCOMPARE(readFile(copies + "/pic.jpg"), QByteArray("picture bytes"));
        QCOMPARE(readJson(d->stateFile())["reconcileBackedUp"], 1);

        // 29 days on it stays; 30 days on it goes, and so do the marks.
        d->clock->advanceMs(29LL * 86'400'000);
        awaitTask(d->engine->refreshDroppedBackup());
        QVERIFY(QFileInfo::exists(file));
        d->clock->advanceMs(1LL * 86'400'000);
        awaitTask(d->engine->refreshDroppedBackup());
        QVERIFY(!QFileInfo::exists(d->folder + "/sync_dropped_backup"));
        QCOMPARE(d->engine->reconcileBackedUp(), 0);
        const Json state = readJson(d->stateFile());
        QCOMPARE(state["reconcileBackedUp"], 0);
        QVERIFY(state["reconcileBackupFile"].is_null());
    }

    // Untouched samples on a device stay there when the account already holds other things; an
    // edit inside a sample group takes that group up with it.
    void samplesStayHome()
    {
        auto cloud = device();
        signIn(*cloud);
        awaitTask(cloud->store->addGroup("Cloud"));
        cloud->sync();
        auto d = device(1'900'000'000'000LL);
        awaitTask(d->store->saveImageFile("sample-product.jpg", "sample picture"));
        awaitTask(d->store->replaceAll(
            {PhraseGroup("sample-g0", "Default"), PhraseGroup("sample-g1", "Customer inquiries"),
             PhraseGroup("sample-g2", "Product info", QString("sample-g1")),
             PhraseGroup("sample-g3", "Pricing", QString("sample-g2"))},
            {Phrase("sample-p1", "sample-g0", "Hello, this is our company's product", {"sample-product.jpg"})}));
        signIn(*d);
        QCOMPARE(d->store->groups().size(), 6);  // the samples and the account's two groups
        auto sentSample = [&] {
            for (const Json &r : requests()) {
                if (r.contains("body") && text(r["body"]).contains("sample-"))
                    return true;
            }
            return false;
        };
        QVERIFY(!sentSample());
        QCOMPARE(count("PUT", "/images/sample-product.jpg"), 0);
        awaitTask(d->store->addGroup("Mine"));
        d->sync();
        QVERIFY(!sentSample());
        awaitTask(d->store->addPhrase("sample-g3", "my prices"));
        d->sync();
        QVERIFY(record("a@example.com", "group:sample-g3").is_object());
        QVERIFY(record("a@example.com", "group:sample-g1").is_object());
        QVERIFY(record("a@example.com", "group:sample-g0").is_null());
        QVERIFY(record("a@example.com", "phrase:sample-p1").is_null());
        // Deleting a kept-back sample sends no deletion.
        awaitTask(d->store->deletePhrase("sample-p1"));
        m_service->clearRequests();
        d->sync();
        QVERIFY(!sentSample());
    }

    // A picture travels once; a picture the service lacks leaves the run idle and is not asked for again.
    void pictures()
    {
        auto a = device();
        auto b = device(1'900'000'000'000LL);
        signIn(*a);
        signIn(*b);
        QByteArray bytes;
        for (int i = 0; i < 5000; ++i)
            bytes.append(char(i * 7));
        awaitTask(a->store->saveImageFile("photo.jpg", bytes));
        const Phrase p =
            awaitTask(a->store->addPhrase(firstGroupOrMake(*a), "with a picture", {}, {"photo.jpg", "gone.jpg"}));
        a->sync();
        a->sync();
        QCOMPARE(count("PUT", "/images/photo.jpg"), 1);
        QCOMPARE(count("PUT", "/images/gone.jpg"), 0);
        m_service->clearRequests();
        b->sync();
        QCOMPARE(b->engine->status(), SyncStatus::idle);
        QCOMPARE(readFile(b->picturePath("photo.jpg")), bytes);
        QVERIFY(!QFileInfo::exists(b->picturePath("gone.jpg")));
        QCOMPARE(b->store->phraseById(p.id())->images(), (QStringList{"photo.jpg", "gone.jpg"}));
        const int asked = count("GET", "/images/gone.jpg");
        QCOMPARE(asked, 1);
        b->sync();
        QCOMPARE(count("GET", "/images/gone.jpg"), asked);
    }

    void sessionOperations()
    {
        auto a = device();
        m_service->createAccount("foo@example.com", " pass word ");
        awaitTask(a->engine->login(" Foo@Example.COM ", " pass word "));
        a->sync();
        const Json login = Json::parse(text(requests()[0]["body"]).toStdString());
        QCOMPARE(login["email"], "foo@example.com");
        QCOMPARE(login["password"], " pass word ");
        QCOMPARE(a->engine->emailText(), QString("foo@example.com"));
        const Json state = readJson(a->stateFile());
        QCOMPARE(state["email"], "foo@example.com");
        QVERIFY(!readFile(a->stateFile()).contains(a->engine->token()->toUtf8()));
        QCOMPARE(a->credentials->items.value(SyncService::kCredentialKey), *a->engine->token());
        QVERIFY(a->engine->info());

        // recentlySignedIn: 299 s yes, 301 s no.
        a->clock->advanceMs(299'000);
        QVERIFY(a->engine->recentlySignedIn());
        a->clock->advanceMs(2'000);
        QVERIFY(!a->engine->recentlySignedIn());

        // Signing in again to the same account keeps the sync state; another account starts over.
        awaitTask(a->store->addGroup("G"));
        a->sync();
        const qint64 cursor = a->engine->cursor();
        QVERIFY(cursor > 0);
        m_service->clearRequests();
        awaitTask(a->engine->login("foo@example.com", " pass word "));
        a->sync();
        QCOMPARE(a->engine->cursor(), cursor);
        for (const Json &r : requests())
            QVERIFY(!(text(r["path"]) == "/sync" && text(r["body"]).contains("\"since\":0")));
        m_service->createAccount("other@example.com", kPassword);
        awaitTask(a->engine->login("other@example.com", kPassword));
        QCOMPARE(a->engine->cursor(), 0);
        a->sync();

        // Two screens asking for the account record at once cause one request.
        m_service->clearRequests();
        awaitTask(both(a->engine->refreshAccount(), a->engine->refreshAccount()));
        QCOMPARE(count("GET", "/account/me"), 1);

        // Deleting with a wrong password keeps the sign-in.
        try {
            awaitTask(a->engine->deleteAccount("wrong"));
            QFAIL("deleted with a wrong password");
        } catch (const SyncApiException &e) {
            QCOMPARE(e.status(), 403);
        }
        QVERIFY(a->engine->signedIn());

        // Signing out while the service is down: signed out here at once, nothing reported.
        m_service->fault(Json{{"path", "/auth/logout"}, {"status", 500}, {"body", {{"detail", "down"}}}});
        QSignalSpy changed(a->engine.get(), &SyncService::signedInChanged);
        awaitTask(a->engine->signOut());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(a->engine->status(), SyncStatus::signedOut);
        QVERIFY(!a->engine->serviceFailure());
        QVERIFY(a->credentials->items.isEmpty());
        QCOMPARE(readJson(a->stateFile())["cursor"], 0);

        // Signed out: nothing to delete, and feedback asks for a sign-in without sending.
        m_service->clearRequests();
        awaitTask(a->engine->deleteAccount("x"));
        try {
            awaitTask(a->engine->sendFeedback("hello"));
            QFAIL("sent while signed out");
        } catch (const AppError &e) {
            QCOMPARE(e.reason(), AppError::Reason::feedbackNeedsSignIn);
        }
        QCOMPARE(requests().size(), size_t(0));
    }

    // An older state file held the token itself: it moves into the credential store.
    void legacyTokenMoves()
    {
        const QString token = m_service->createAccount("old@example.com", kPassword);
        const QString folder = m_env->root() + "/legacy";
        QDir().mkpath(folder);
        QFile f(folder + "/sync_state.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"email":"old@example.com","token":"%1","cursor":0,"base":{}})").arg(token).toUtf8());
        f.close();
        SyncDevice d(folder, m_service->baseUrl());
        QCOMPARE(d.engine->token(), std::optional<QString>(token));
        d.sync();
        QCOMPARE(d.engine->status(), SyncStatus::idle);
        QCOMPARE(text(requests()[0]["headers"]["authorization"]), "Bearer " + token);
        QCOMPARE(d.credentials->items.value(SyncService::kCredentialKey), token);
        QVERIFY(!readJson(d.stateFile()).contains("token"));
        QCOMPARE(readJson(d.stateFile())["email"], "old@example.com");

        // The next start reads it from there.
        d.close();
        d.open();
        QCOMPARE(d.engine->token(), std::optional<QString>(token));
        d.sync();
        QCOMPARE(d.engine->status(), SyncStatus::idle);
    }

    // A state file that does not read is reported without a byte of it: an old sync state that
    // holds a session token, a library state that holds cloud keys. (No raw strings here: a quote
    // left open inside one confuses moc.)
    void unreadableStateQuotesNothing()
    {
        const QString folder = m_env->root() + "/secret";
        writeFile(folder + "/sync_state.json",
                  "{\"email\":\"old@example.com\",\"token\":\"SECRET-TOKEN-91ab,\"cursor\":0}");
        writeFile(folder + "/library_sync_state.json", "{\"a@example.com\":{\"files\":{\"k\":SECRET-KEY-77c0}}}");
        LogCapture log;
        SyncDevice d(folder, m_service->baseUrl(), 1'800'000'000'000LL, quickSyncLimits(), true);
        QVERIFY(!d.engine->signedIn());
        signIn(d);
        QCOMPARE(log.text().count("malformed JSON: at byte"), 2);
        QVERIFY2(!log.text().contains("SECRET"), qPrintable(log.text()));
    }

    // The state file is written only when its bytes change: a run that changes nothing leaves it
    // alone, and one that moves only the time of the last sync keeps that in "sync_time.json",
    // which a restart reads. The next change writes the state file with the time, and the small
    // file goes.
    void stateWrittenOnlyWhenItChanges()
    {
        auto a = device();
        signIn(*a);
        const PhraseGroup home = awaitTask(a->store->addGroup("Home"));
        a->sync();
        const QString timeFile = a->folder + "/sync_time.json";
        const auto inode = [&a] {
            struct stat st {};
            return ::stat(QFile::encodeName(a->stateFile()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t written = inode();
        const qint64 writtenAt = a->clock->nowMs();
        QVERIFY(written != 0);
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QCOMPARE(inode(), written);
        QVERIFY(!QFileInfo::exists(timeFile));
        a->clock->advanceMs(1000);
        a->sync();
        QCOMPARE(inode(), written);
        QCOMPARE(readJson(a->stateFile())["lastSync"], writtenAt);
        QCOMPARE(readJson(timeFile), (Json{{"email", "a@example.com"}, {"lastSync", a->clock->nowMs()}}));
        a->close();
        a->open();
        QCOMPARE(a->engine->lastSyncTime().toMSecsSinceEpoch(), a->clock->nowMs());
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QCOMPARE(inode(), written);

        awaitTask(a->store->addPhrase(home.id(), "news"));
        a->clock->advanceMs(1000);
        a->sync();
        QVERIFY(!QFileInfo::exists(timeFile));
        const Json state = readJson(a->stateFile());
        QCOMPARE(state["lastSync"], a->clock->nowMs());
        QStringList members;
        for (auto it = state.begin(); it != state.end(); ++it)
            members << QString::fromStdString(it.key());
        QCOMPARE(members, (QStringList{"email", "cursor", "base", "uploaded", "phantoms", "lastSync",
                                       "reconcileBackedUp", "reconcileBackupFile", "info", "guest"}));
        QCOMPARE(state["base"].size(), a->engine->base().size());
    }

    // Killed after "sync_time.json" went and before the state file was written, the program
    // starts from the older state whole (its base, cursor and time), and the next run loses
    // nothing.
    void killedBetweenTheTwoFiles()
    {
        auto a = device();
        signIn(*a);
        const PhraseGroup home = awaitTask(a->store->addGroup("Home"));
        const Phrase p = awaitTask(a->store->addPhrase(home.id(), "first"));
        a->sync();
        const qint64 writtenAt = a->clock->nowMs();
        const QByteArray written = readFile(a->stateFile());
        const QString timeFile = a->folder + "/sync_time.json";
        a->clock->advanceMs(1000);
        a->sync();
        QVERIFY(QFileInfo::exists(timeFile));
        // The state file's write fails where a kill would stop it.
        awaitTask(a->store->updatePhrase(p.id(), {.content = QString("second")}));
        a->stateStorage->diskFull = true;
        a->clock->advanceMs(1000);
        a->sync();
        QVERIFY(!QFileInfo::exists(timeFile));
        QCOMPARE(readFile(a->stateFile()), written);
        a->stateStorage->diskFull = false;
        a->close();
        a->open();
        QCOMPARE(a->engine->lastSyncTime().toMSecsSinceEpoch(), writtenAt);
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QCOMPARE(contentOf(*a, p.id()), QString("second"));
        QCOMPARE(text(record("a@example.com", "phrase:" + p.id())["content"]), QString("second"));
        const Json state = readJson(a->stateFile());
        QCOMPARE(state["base"]["phrase:" + p.id().toStdString()]["content"], "second");
        QCOMPARE(state["cursor"].get<qint64>(), a->engine->cursor());
    }

    // A run that sends an edit and gets only its echo back leaves the store's file alone and
    // writes the state file once, at its end, with the base the exchange left.
    void sentEditWritesTheStateOnce()
    {
        auto a = device();
        signIn(*a);
        const PhraseGroup home = awaitTask(a->store->addGroup("Home"));
        const Phrase p = awaitTask(a->store->addPhrase(home.id(), "first"));
        a->sync();
        a->clock->advanceMs(1000);
        awaitTask(a->store->updatePhrase(p.id(), {.content = QString("second")}));
        const int stateWrites = a->stateStorage->writes;
        const int storeWrites = a->phraseFile->writes;
        a->sync();
        QCOMPARE(a->engine->status(), SyncStatus::idle);
        QCOMPARE(a->stateStorage->writes - stateWrites, 1);
        QCOMPARE(a->phraseFile->writes, storeWrites);
        const Json state = readJson(a->stateFile());
        QCOMPARE(state["base"]["phrase:" + p.id().toStdString()]["content"], "second");
        QCOMPARE(state["lastSync"], a->clock->nowMs());
        QCOMPARE(state["cursor"], a->engine->cursor());
    }

    // A return to the program re-reads the stores and syncs once; not while signed out.
    void resume()
    {
        auto a = device();
        a->lifecycle->setState(AppLifecycle::State::resumed);
        a->lifecycle->setState(AppLifecycle::State::inactive);
        a->lifecycle->setState(AppLifecycle::State::resumed);
        QVERIFY(a->settled());
        QCOMPARE(requests().size(), size_t(0));
        signIn(*a);
        m_service->clearRequests();
        a->lifecycle->setState(AppLifecycle::State::inactive);
        a->lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(count("GET", "/account/me"), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(a->engine->status(), SyncStatus::idle, 20000);
        // The reload's notification started no further run.
        a->timers->advance(5000);
        QVERIFY(a->settled());
        QCOMPARE(count("GET", "/account/me"), 1);
    }

    // Signing out during a run: signed out at once, the run stops, no new run follows.
    void signOutDuringRun()
    {
        auto a = device();
        signIn(*a);
        awaitTask(a->store->addGroup("pending"));
        m_service->clearRequests();
        m_service->fault(Json{{"path", "/sync"}, {"delay", 0.5}});
        QCoro::Task<> running = a->engine->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", "/sync") == 1, 10000);
        awaitTask(a->engine->signOut());
        QCOMPARE(a->engine->status(), SyncStatus::signedOut);
        awaitTask(std::move(running), 20000);
        QCOMPARE(a->engine->status(), SyncStatus::signedOut);
        QVERIFY(a->settled());
        QCOMPARE(count("POST", "/sync"), 1);
    }

    // A wipe during a run waits for it, leaves nothing of the session, and the service hears of
    // the sign-out last.
    void wipeDuringRun()
    {
        auto a = device();
        signIn(*a);
        const QString token = *a->engine->token();
        awaitTask(a->store->addGroup("mine"));
        m_service->clearRequests();
        m_service->fault(Json{{"path", "/sync"}, {"delay", 0.5}});
        QCoro::Task<> running = a->engine->syncNow();
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", "/sync") == 1, 10000);
        LocalDataWiper::Options options;
        options.targets = [folder = a->folder]() -> QCoro::Task<LocalDataTargets> {
            co_return LocalDataTargets{folder, {}};
        };
        LocalDataWiper wiper({}, a->store.get(), a->engine.get(), std::move(options));
        awaitTask(wiper.wipe(), 30000);
        awaitTask(std::move(running));
        QCOMPARE(a->engine->status(), SyncStatus::signedOut);
        QVERIFY(!QFileInfo::exists(a->stateFile()));
        QVERIFY(a->store->groups().isEmpty());
        QVERIFY(a->credentials->items.isEmpty());
        QVERIFY(awaitTask(a->gate->blocked()));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", "/auth/logout") == 1, 10000);
        const Json log = requests();
        QCOMPARE(text(log.back()["path"]), QString("/auth/logout"));
        QCOMPARE(text(log.back()["headers"]["authorization"]), "Bearer " + token);
    }

private:
    QString firstGroupOrMake(SyncDevice &d)
    {
        if (d.store->groups().isEmpty())
            awaitTask(d.store->addGroup("Home"));
        return d.store->groups().first().id();
    }
};

QTEST_MAIN(TstSyncService)
#include "tst_sync_service.moc"
