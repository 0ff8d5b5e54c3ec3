// One phrase pass of a sync run against the loopback service: what it sends, what it takes in, and
// the base and cursor it keeps, with another device's change made straight through the service.
#include "sync/phrase_pass.h"

#include "data/image_store.h"
#include "data/phrase_store.h"
#include "foundation/file_storage.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/loopback_service.h"
#include "sync/first_sync_reconciler.h"
#include "sync/sync_api.h"
#include "sync/sync_scheduler.h"

#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

// A phrase store and a phrase pass over it, with the parts the pass works with.
struct PassDevice {
    PassDevice(const QString &folder, const QString &baseUrl)
        : clock(std::make_shared<FakeClock>()), timers(std::make_shared<FakeTimers>(clock)),
          api(std::make_unique<SyncApi>(baseUrl))
    {
        QDir().mkpath(folder);
        images = std::make_shared<FileImageStore>(folder + QStringLiteral("/images"), clock);
        store = awaitTask(
            PhraseStore::open(std::make_shared<FileStorage>(QStringLiteral("phrases.json"), folder), images, clock));
        SyncScheduler::Hooks hooks{[] { return false; }, [] { return 0; }, [](int) -> QCoro::Task<> { co_return; }};
        scheduler = std::make_unique<SyncScheduler>(std::move(hooks), timers);
        pictures = std::make_unique<PictureTransfer>(api.get(), store.get());
        FirstSyncReconciler::Deps reconcile;
        reconcile.store = store.get();
        reconcile.api = api.get();
        reconcile.scheduler = scheduler.get();
        reconcile.clock = clock;
        reconcile.dataDirectory = folder;
        reconcile.email = [] { return std::optional<QString>(QStringLiteral("a@example.com")); };
        reconcile.stopIfStale = [] {};
        reconcile.wiping = [] { return false; };
        reconcile.snapshotOfStore = [this] { return pass->currentSnapshot(); };
        reconcile.persist = [] { return QtFuture::makeReadyFuture(); };
        reconcile.notify = [] {};
        reconciler = std::make_unique<FirstSyncReconciler>(std::move(reconcile));
        PhrasePass::Deps deps;
        deps.store = store.get();
        deps.api = api.get();
        deps.scheduler = scheduler.get();
        deps.pictures = pictures.get();
        deps.reconciler = reconciler.get();
        deps.clock = clock;
        deps.stopIfStale = [] {};
        deps.persist = [] { return QtFuture::makeReadyFuture(); };
        pass = std::make_unique<PhrasePass>(std::move(deps));
    }

    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeTimers> timers;
    std::unique_ptr<SyncApi> api;
    std::shared_ptr<FileImageStore> images;
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<SyncScheduler> scheduler;
    std::unique_ptr<PictureTransfer> pictures;
    std::unique_ptr<FirstSyncReconciler> reconciler;
    std::unique_ptr<PhrasePass> pass;
};

}  // namespace

class TstPhrasePass : public QObject, LoopbackServiceTest {
    Q_OBJECT

    std::unique_ptr<PassDevice> m_device;
    QString m_token;
    QString m_groupId;
    QString m_otherGroupId;
    QString m_phraseId;

    // The entry as the service holds it now (its latest change), or null when deleted.
    Json cloudEntry(const QString &key) const
    {
        const SyncResponse all = awaitTask(m_device->api->sync(m_token, 0, {}));
        Json found;
        for (const RemoteChange &c : all.changes) {
            if (c.key() == key)
                found = c.deleted() ? Json() : c.data();
        }
        return found;
    }

    // Another device changes the phrase through the service: a new value of one field, or a
    // deletion (an empty field).
    void changeElsewhere(const QString &field, const QString &value)
    {
        const QString key = QStringLiteral("phrase:") + m_phraseId;
        Json data = *m_device->pass->base().value(key);
        const bool deleted = field.isEmpty();
        if (!deleted)
            data[field.toStdString()] = value.toStdString();
        const qint64 at = m_device->clock->nowMs() + 1;
        awaitTask(m_device->api->sync(m_token, m_device->pass->cursor(),
                                      {RemoteChange(QStringLiteral("phrase"), m_phraseId, data, at, deleted)}));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }

    // A device that synchronised one phrase in group A (and an empty group B) with its account.
    void init()
    {
        resetService();
        static int n = 0;
        m_device =
            std::make_unique<PassDevice>(m_env->root() + QStringLiteral("/device%1").arg(++n), m_service->baseUrl());
        m_token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        PhraseStore &store = *m_device->store;
        m_groupId = awaitTask(store.addGroup(QStringLiteral("A"))).id();
        m_otherGroupId = awaitTask(store.addGroup(QStringLiteral("B"))).id();
        m_phraseId = awaitTask(store.addPhrase(m_groupId, QStringLiteral("base"))).id();
        awaitTask(m_device->pass->run(m_token));
        QVERIFY(m_device->pass->cursor() > 0);
        QVERIFY(!m_device->pass->hasUnsentEdits());
    }
    void cleanup() { m_device.reset(); }

    // One pass after an edit here, another device's change, or both: the store and the service
    // agree afterwards, field by field.
    void passMerges_data()
    {
        QTest::addColumn<QString>("localContent");  // empty: no edit here
        QTest::addColumn<QString>("remoteField");   // "-": no change elsewhere; empty: deleted there
        QTest::addColumn<QString>("remoteValue");   // "B": the other group
        QTest::addColumn<QString>("content");       // the phrase's content after the pass; empty: gone
        QTest::addColumn<bool>("inOtherGroup");
        QTest::newRow("an edit here goes out") << "mine"
                                               << "-"
                                               << ""
                                               << "mine" << false;
        QTest::newRow("a change elsewhere comes in") << ""
                                                     << "content"
                                                     << "theirs"
                                                     << "theirs" << false;
        QTest::newRow("different fields both stay") << "mine"
                                                    << "groupId"
                                                    << "B"
                                                    << "mine" << true;
        QTest::newRow("the same field: this device's value") << "mine"
                                                             << "content"
                                                             << "theirs"
                                                             << "mine" << false;
        QTest::newRow("an edit outlives a deletion elsewhere") << "mine"
                                                               << ""
                                                               << ""
                                                               << "mine" << false;
        QTest::newRow("a deletion elsewhere comes in") << ""
                                                       << ""
                                                       << ""
                                                       << "" << false;
    }
    void passMerges()
    {
        QFETCH(QString, localContent);
        QFETCH(QString, remoteField);
        QFETCH(QString, remoteValue);
        QFETCH(QString, content);
        QFETCH(bool, inOtherGroup);
        if (remoteField != QLatin1String("-"))
            changeElsewhere(remoteField, remoteValue == QLatin1String("B") ? m_otherGroupId : remoteValue);
        if (!localContent.isEmpty())
            awaitTask(m_device->store->updatePhrase(m_phraseId, {.content = localContent}));
        const qint64 before = m_device->pass->cursor();

        awaitTask(m_device->pass->run(m_token));

        const std::optional<Phrase> phrase = m_device->store->phraseById(m_phraseId);
        const QString key = QStringLiteral("phrase:") + m_phraseId;
        const Json cloud = cloudEntry(key);
        if (content.isEmpty()) {
            QVERIFY(!phrase);
            QVERIFY(cloud.is_null());
            QVERIFY(!m_device->pass->base().contains(key));
        } else {
            QVERIFY(phrase);
            QCOMPARE(phrase->content(), content);
            QCOMPARE(phrase->groupId(), inOtherGroup ? m_otherGroupId : m_groupId);
            QCOMPARE(text(cloud["content"]), content);
            QCOMPARE(text(cloud["groupId"]), phrase->groupId());
        }
        QVERIFY(m_device->pass->cursor() > before);
        QVERIFY(!m_device->pass->hasUnsentEdits());
    }

    // A refused exchange merges nothing: the store, base and cursor stay, and the edit goes out
    // with the next pass. The refusal reaches the caller with its code.
    void refusedExchangeKeepsEverything()
    {
        awaitTask(m_device->store->updatePhrase(m_phraseId, {.content = QStringLiteral("mine")}));
        const qint64 cursor = m_device->pass->cursor();
        const SyncSnapshot base = m_device->pass->base();
        m_service->fault(Json{{"path", "/sync"}, {"status", 500}, {"body", {{"detail", "boom"}}}, {"count", 1}});
        try {
            awaitTask(m_device->pass->run(m_token));
            QFAIL("the pass went through a refusal");
        } catch (const SyncApiException &e) {
            QCOMPARE(e.status(), 500);
            QCOMPARE(e.code(), SyncApiException::Code::refused);
        }
        QCOMPARE(m_device->pass->cursor(), cursor);
        QCOMPARE(m_device->pass->base().size(), base.size());
        QVERIFY(m_device->pass->hasUnsentEdits());
        QCOMPARE(text(cloudEntry(QStringLiteral("phrase:") + m_phraseId)["content"]), QString("base"));

        awaitTask(m_device->pass->run(m_token));
        QCOMPARE(text(cloudEntry(QStringLiteral("phrase:") + m_phraseId)["content"]), QString("mine"));
        QVERIFY(!m_device->pass->hasUnsentEdits());
    }
};

QTEST_GUILESS_MAIN(TstPhrasePass)
#include "tst_phrase_pass.moc"
