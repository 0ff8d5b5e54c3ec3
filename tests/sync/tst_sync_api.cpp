#include "sync/sync_api.h"

#include "l10n/lang.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/loopback_service.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// How a call ended.
using Code = SyncApiException::Code;
using Direction = StorageTransferException::Direction;

// How a call ended: for a service failure its code, for a storage transfer its direction; for
// any other failure its text for logs (message).
struct Outcome {
    enum Kind { ok, service, format, storage, rejected, other } kind = ok;
    int status = -1;
    int code = -1;
    QString message;
    QString detail;
    bool timedOut = false;
};

template <typename T> Outcome outcomeOf(QCoro::Task<T> task)
{
    Outcome o;
    try {
        awaitTask(std::move(task), 60000);
    } catch (const SyncApiException &e) {
        o = {Outcome::service, e.status(), int(e.code()), {}, e.detail()};
    } catch (const StorageTransferException &e) {
        o = {Outcome::storage, e.status(), int(e.direction()), {}, e.reason(), e.timedOut()};
    } catch (const AppError &e) {
        o.kind = e.kind() == AppError::Kind::format ? Outcome::format
            : e.kind() == AppError::Kind::rejected  ? Outcome::rejected
                                                    : Outcome::other;
        o.message = QString::fromUtf8(e.what());
    }
    return o;
}

QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString text(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

// Short waits, so a stalled exchange fails within about a second; everything else as built.
SyncApiLimits quickLimits()
{
    SyncApiLimits limits;
    limits.openMs = 2000;
    limits.headMs = 1000;
    limits.bodyIdleMs = 1000;
    limits.transferOpenMs = 2000;
    limits.transferMs = 1000;
    return limits;
}

}  // namespace

class TestSyncApi : public QObject, LoopbackServiceTest {
    Q_OBJECT

    SyncApi api() const { return SyncApi(m_service->baseUrl()); }
    Json lastRequest(const QString &path) const
    {
        const Json log = m_service->requests();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (text((*it)["path"]) == path)
                return *it;
        }
        return Json();
    }
    QString lastCode(const QString &email, const QString &purpose) const
    {
        return text(m_service->get(QStringLiteral("last-code?email=%1&purpose=%2").arg(email, purpose))["code"]);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(startService(), qPrintable(m_service->error())); }
    void init() { resetService(); }
    void cleanupTestCase()
    {
        // The client never writes into the application-support folder, whatever the service did.
        QVERIFY(QDir(m_env->appDataDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        m_service.reset();
    }

    // Registration, sign-in, password reset and sign-out, with the bodies the service receives.
    void emailAccounts()
    {
        const SyncApi client = api();
        const QString email = QStringLiteral("new@example.com");
        awaitTask(client.sendCode(email, QStringLiteral("register")));
        QCOMPARE(text(lastRequest("/auth/send-code")["body"]),
                 QString(R"({"email":"new@example.com","purpose":"register"})"));
        const QString token =
            awaitTask(client.registerAccount(email, lastCode(email, "register"), QStringLiteral("secret1")));
        QVERIFY(!token.isEmpty());
        const AccountInfo info = awaitTask(client.accountInfo(token));
        QCOMPARE(info.email(), email);
        QCOMPARE(info.loginMethods(), QStringList{"password"});
        QVERIFY(info.id() > 0);

        const Outcome wrong = outcomeOf(client.login(email, QStringLiteral("nope")));
        QCOMPARE(wrong.kind, Outcome::service);
        QCOMPARE(wrong.status, 401);
        QCOMPARE(wrong.code, int(Code::wrongCredentials));
        QCOMPARE(text(lastRequest("/auth/login")["body"]),
                 QString(R"({"email":"new@example.com","password":"nope","device":"Linux"})"));

        awaitTask(client.sendCode(email, QStringLiteral("reset")));
        const Outcome badCode = outcomeOf(client.resetPassword(email, QStringLiteral("000000x"), "secret2"));
        QCOMPARE(badCode.code, int(Code::wrongCode));
        const QString reset =
            awaitTask(client.resetPassword(email, lastCode(email, "reset"), QStringLiteral("secret2")));
        QVERIFY(!reset.isEmpty());
        const QString resetBody = text(lastRequest("/auth/reset")["body"]);
        QVERIFY2(resetBody.startsWith(R"({"email":"new@example.com","code":")")
                     && resetBody.endsWith(R"(","new_password":"secret2","device":"Linux"})"),
                 qPrintable(resetBody));
        const QString second = awaitTask(client.login(email, QStringLiteral("secret2")));

        // Signing out revokes the token: the service then refuses it as an expired sign-in.
        awaitTask(client.logout(second));
        const Outcome expired = outcomeOf(client.accountInfo(second));
        QCOMPARE(expired.status, 401);
        QCOMPARE(expired.detail, QString("not signed in"));
        QCOMPARE(expired.code, int(Code::notSignedIn));
        QCOMPARE(outcomeOf(client.accountInfo(token)).kind, Outcome::ok);
    }

    // Cursors start at 1, the reply echoes the request's own writes, deletions are kept for good
    // and data comes back exactly as sent; the two channels count apart.
    void phraseSync()
    {
        const SyncApi client = api();
        const QString a = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        const QString b = awaitTask(client.login(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
        const RemoteChange group(QStringLiteral("group"), QStringLiteral("g1"), Json{{"name", "Ä"}, {"pos", 0}}, 1000);
        const RemoteChange phrase(QStringLiteral("phrase"), QStringLiteral("p1"),
                                  Json{{"groupId", "g1"}, {"content", "hi"}, {"images", {"1_1.jpg"}}, {"pos", 3}},
                                  1001);

        const SyncResponse first = awaitTask(client.sync(a, 0, {group, phrase}));
        QCOMPARE(first.cursor, 2);
        QCOMPARE(first.changes, (QList<RemoteChange>{group, phrase}));
        QVERIFY(text(lastRequest("/sync")["body"])
                    .startsWith(R"({"since":0,"changes":[{"kind":"group","id":"g1","data":{"name")"));

        const SyncResponse other = awaitTask(client.sync(b, 0, {}));
        QCOMPARE(other.cursor, 2);
        QCOMPARE(other.changes, (QList<RemoteChange>{group, phrase}));

        const RemoteChange gone(QStringLiteral("group"), QStringLiteral("g1"), Json::object(), 2000, true);
        const SyncResponse deletion = awaitTask(client.sync(b, 2, {gone}));
        QCOMPARE(deletion.cursor, 3);
        QCOMPARE(deletion.changes, QList<RemoteChange>{gone});
        const SyncResponse full = awaitTask(client.sync(a, 0, {}));
        QCOMPARE(full.changes, (QList<RemoteChange>{phrase, gone}));

        QCOMPARE(awaitTask(client.syncLibrary(a, 0, {})).cursor, 0);
    }

    // The reply of a sync is read strictly.
    void syncReplyShapes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("cursor");
        QTest::newRow("empty list") << R"({"cursor":7,"changes":[]})" << true << qint64(7);
        QTest::newRow("no deleted member")
            << R"({"cursor":1,"changes":[{"kind":"group","id":"g","data":{},"updated_at":5}]})" << true << qint64(1);
        QTest::newRow("deleted null")
            << R"({"cursor":1,"changes":[{"kind":"group","id":"g","data":{},"updated_at":5,"deleted":null}]})" << true
            << qint64(1);
        QTest::newRow("data null") << R"({"cursor":1,"changes":[{"kind":"group","id":"g","data":null,"updated_at":5}]})"
                                   << false << qint64(0);
        QTest::newRow("updated_at real")
            << R"({"cursor":1,"changes":[{"kind":"group","id":"g","data":{},"updated_at":1.5}]})" << false << qint64(0);
        QTest::newRow("deleted text")
            << R"({"cursor":1,"changes":[{"kind":"group","id":"g","data":{},"updated_at":1,"deleted":"yes"}]})" << false
            << qint64(0);
        QTest::newRow("cursor text") << R"({"cursor":"7","changes":[]})" << false << qint64(0);
        QTest::newRow("changes missing") << R"({"cursor":7})" << false << qint64(0);
        QTest::newRow("not an object") << R"([])" << false << qint64(0);
        QTest::newRow("empty body") << "" << false << qint64(0);
        QTest::newRow("too deep") << QString(R"({"cursor":1,"changes":[],"x":)") + QString(100, '[') + QString(100, ']')
                + "}" << false << qint64(0);
    }
    void syncReplyShapes()
    {
        QFETCH(QString, body);
        QFETCH(bool, readable);
        QFETCH(qint64, cursor);
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        m_service->fault(Json{{"path", "/sync"}, {"status", 200}, {"raw_body", body.toStdString()}});
        const SyncApi client = api();
        if (readable) {
            const SyncResponse reply = awaitTask(client.sync(token, 0, {}));
            QCOMPARE(reply.cursor, cursor);
            for (const RemoteChange &change : reply.changes)
                QVERIFY(!change.deleted());
        } else {
            QCOMPARE(outcomeOf(client.sync(token, 0, {})).kind, Outcome::format);
        }
    }

    void pictures()
    {
        const SyncApi client = api();
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        const QByteArray jpeg("\xff\xd8\xff\x00 picture", 12);
        awaitTask(client.putImage(token, QStringLiteral("1 2.jpg"), jpeg));
        const Json put = lastRequest("/images/1%202.jpg");
        QCOMPARE(text(put["headers"]["content-type"]), QString("application/octet-stream"));
        QCOMPARE(text(put["headers"]["content-length"]), QString::number(jpeg.size()));
        QCOMPARE(awaitTask(client.getImage(token, QStringLiteral("1 2.jpg"))), std::optional<QByteArray>(jpeg));
        QCOMPARE(awaitTask(client.getImage(token, QStringLiteral("missing.jpg"))), std::optional<QByteArray>());

        m_service->fault(Json{{"path", "/images/x.jpg"}, {"status", 500}, {"body", {{"detail", "boom"}}}});
        const Outcome failed = outcomeOf(client.getImage(token, QStringLiteral("x.jpg")));
        QCOMPARE(failed.status, 500);
        QCOMPARE(failed.code, int(Code::refused));

        // A name that is not a plain file name never reaches the network.
        m_service->clearRequests();
        for (const QString &name : {QStringLiteral("../evil.jpg"), QStringLiteral(".hidden"), QString()}) {
            QCOMPARE(outcomeOf(client.getImage(token, name)).kind, Outcome::rejected);
            QCOMPARE(outcomeOf(client.putImage(token, name, jpeg)).kind, Outcome::rejected);
        }
        QCOMPARE(m_service->requests().size(), size_t(0));
    }

    // Upload address, pre-signed upload, confirmation, the item record, download address and the
    // pre-signed download.
    void libraryFiles()
    {
        const SyncApi client = api();
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        QTemporaryDir dir;
        QByteArray content(3000, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7);
        QFile file(dir.filePath("doc.pdf"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();

        const LibraryUploadTicket ticket =
            awaitTask(client.libraryUploadUrl(token, QStringLiteral("file"), QStringLiteral("it1"), content.size()));
        QCOMPARE(text(lastRequest("/files/upload-url")["body"]),
                 QString(R"({"kind":"file","size":3000,"item_id":"it1"})"));
        QVERIFY(!ticket.confirmed);
        QVERIFY(ticket.url && ticket.url->startsWith("https://"));
        awaitTask(client.uploadLibraryFile(*ticket.url, file.fileName()));
        awaitTask(client.confirmLibraryUpload(token, ticket.key));

        const RemoteChange item(QStringLiteral("file_item"), QStringLiteral("it1"),
                                Json{{"id", "it1"},
                                     {"groupId", "g"},
                                     {"name", "doc.pdf"},
                                     {"file", "doc.pdf"},
                                     {"size", 3000},
                                     {"addedAt", 1},
                                     {"pos", 0},
                                     {"cloudKey", ticket.key.toStdString()}},
                                7);
        QCOMPARE(awaitTask(client.syncLibrary(token, 0, {item})).changes, QList<RemoteChange>{item});
        const LibraryUploadTicket again =
            awaitTask(client.libraryUploadUrl(token, QStringLiteral("file"), QStringLiteral("it1"), content.size()));
        QVERIFY(again.confirmed);
        QCOMPARE(again.key, ticket.key);
        QVERIFY(!again.url);

        const QString url = awaitTask(client.libraryDownloadUrl(token, ticket.key));
        QCOMPARE(awaitTask(client.downloadLibraryBytes(url)), content);
        // Smaller than expected is the caller's to judge; larger fails before it is all read.
        QCOMPARE(
            outcomeOf(client.downloadLibraryBytes(awaitTask(client.libraryDownloadUrl(token, ticket.key)), 100)).kind,
            Outcome::storage);

        // Storage requests carry neither the token nor the tier header.
        int storageRequests = 0;
        for (const Json &entry : m_service->requests()) {
            if (!text(entry["path"]).startsWith("/blob/"))
                continue;
            ++storageRequests;
            QVERIFY(!entry["headers"].contains("authorization"));
            QVERIFY(!entry["headers"].contains("x-storage-tiers"));
            if (entry["method"] == "PUT") {
                QCOMPARE(text(entry["headers"]["content-length"]), QString("3000"));
                QCOMPARE(text(entry["headers"]["content-type"]), QString("application/octet-stream"));
            }
        }
        QCOMPARE(storageRequests, 3);

        // Once the item is deleted, its file is gone for every device.
        const RemoteChange gone(QStringLiteral("file_item"), QStringLiteral("it1"), Json::object(), 9, true);
        awaitTask(client.syncLibrary(token, 1, {gone}));
        const Outcome deleted = outcomeOf(client.libraryDownloadUrl(token, ticket.key));
        QCOMPARE(deleted.status, 410);
        QCOMPARE(deleted.code, int(Code::libraryItemDeleted));
    }

    void uploadTicketShapes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<bool>("hasUrl");
        QTest::newRow("confirmed as text") << R"({"key":"k","confirmed":"true"})" << true << false << false;
        QTest::newRow("confirmed, no url") << R"({"key":"k","confirmed":true})" << true << true << false;
        QTest::newRow("https url") << R"({"key":"k","url":"https://127.0.0.1/blob/x","confirmed":false})" << true
                                   << false << true;
        QTest::newRow("http url") << R"({"key":"k","url":"http://127.0.0.1/blob/x"})" << false << false << false;
        QTest::newRow("file url") << R"({"key":"k","url":"file:///etc/passwd"})" << false << false << false;
        QTest::newRow("url not text") << R"({"key":"k","url":5})" << false << false << false;
        QTest::newRow("no key") << R"({"url":"https://127.0.0.1/blob/x"})" << false << false << false;
    }
    void uploadTicketShapes()
    {
        QFETCH(QString, body);
        QFETCH(bool, readable);
        QFETCH(bool, confirmed);
        QFETCH(bool, hasUrl);
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        m_service->fault(Json{{"path", "/files/upload-url"}, {"status", 200}, {"raw_body", body.toStdString()}});
        auto call = api().libraryUploadUrl(token, QStringLiteral("image"), QStringLiteral("i"), 1);
        if (!readable) {
            QCOMPARE(outcomeOf(std::move(call)).kind, Outcome::format);
            return;
        }
        const LibraryUploadTicket ticket = awaitTask(std::move(call));
        QCOMPARE(ticket.confirmed, confirmed);
        QCOMPARE(ticket.url.has_value(), hasUrl);
    }

    // A failed storage transfer is its own failure, never mistaken for the service's 401 or 403.
    void storageFailures()
    {
        const SyncApi client = api();
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        QTemporaryDir dir;
        QFile file(dir.filePath("a.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10);
        file.close();
        const LibraryUploadTicket ticket =
            awaitTask(client.libraryUploadUrl(token, QStringLiteral("file"), QStringLiteral("f"), 10));

        m_service->fault(Json{{"path", "/blob/*"}, {"status", 401}, {"raw_body", "<Error/>"}});
        Outcome upload = outcomeOf(client.uploadLibraryFile(*ticket.url, file.fileName()));
        QCOMPARE(upload.kind, Outcome::storage);
        QCOMPARE(upload.status, 401);
        QCOMPARE(upload.code, int(Direction::upload));

        awaitTask(client.uploadLibraryFile(*ticket.url, file.fileName()));
        awaitTask(client.confirmLibraryUpload(token, ticket.key));
        const QString url = awaitTask(client.libraryDownloadUrl(token, ticket.key));
        m_service->fault(Json{{"path", "/blob/*"}, {"status", 206}, {"raw_body", "01234"}});
        Outcome partial = outcomeOf(client.downloadLibraryBytes(url));
        QCOMPARE(partial.kind, Outcome::storage);
        QCOMPARE(partial.status, 206);
        QCOMPARE(partial.code, int(Direction::download));

        m_service->fault(Json{{"path", "/blob/*"}, {"stall", 4}});
        const Outcome stalled = outcomeOf(SyncApi(m_service->baseUrl(), quickLimits()).downloadLibraryBytes(url));
        QCOMPARE(stalled.kind, Outcome::storage);
        QVERIFY(stalled.timedOut);
        QCOMPARE(stalled.status, 0);

        // Only https storage addresses are used; nothing is sent anywhere else.
        m_service->clearRequests();
        const QString plain = QString(*ticket.url).replace("https://", "http://");
        for (const QString &bad : {plain, QStringLiteral("file://") + file.fileName(), QStringLiteral("ftp://x/y")}) {
            QCOMPARE(outcomeOf(client.uploadLibraryFile(bad, file.fileName())).kind, Outcome::storage);
            QCOMPARE(outcomeOf(client.downloadLibraryBytes(bad)).kind, Outcome::storage);
        }
        QCOMPARE(m_service->requests().size(), size_t(0));
        QCOMPARE(outcomeOf(client.uploadLibraryFile(*ticket.url, dir.filePath("missing"))).kind, Outcome::other);
    }

    void feedback()
    {
        const SyncApi client = api();
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        awaitTask(client.sendFeedback(token, QStringLiteral("de"), QStringLiteral("Hallo")));
        QCOMPARE(text(lastRequest("/feedback")["body"]),
                 QString(R"({"message":"Hallo","contact":"","app_version":"1.2.5","platform":"linux","lang":"de"})"));
        QList<FeedbackItem> mine = awaitTask(client.myFeedback(token));
        QCOMPARE(mine.size(), 1);
        QCOMPARE(mine[0].message(), QString("Hallo"));
        QVERIFY(!mine[0].hasReply());
        QVERIFY(qAbs(mine[0].createdAt().secsTo(QDateTime::currentDateTime())) < 120);

        m_service->control(QStringLiteral("feedback-reply"), Json{{"email", "a@example.com"}, {"reply", "Danke"}});
        QCOMPARE(awaitTask(client.accountInfo(token)).feedbackUnread(), 1);
        mine = awaitTask(client.myFeedback(token));
        QVERIFY(mine[0].unread() && mine[0].reply() == "Danke");
        awaitTask(client.markFeedbackSeen(token));
        QCOMPARE(text(lastRequest("/feedback/seen")["body"]), QString("{}"));
        QCOMPARE(awaitTask(client.accountInfo(token)).feedbackUnread(), 0);

        m_service->fault(
            Json{{"path", "/feedback/mine"}, {"status", 200}, {"raw_body", R"([{"message":"a"},{"reply":3}])"}});
        QCOMPARE(outcomeOf(client.myFeedback(token)).kind, Outcome::format);
    }

    void accountOperations()
    {
        const SyncApi client = api();
        const Json created = m_service->control(QStringLiteral("account"),
                                                Json{{"email", "a@example.com"},
                                                     {"password", "secret1"},
                                                     {"login_methods", {"password", "google"}},
                                                     {"google_email", "a@gmail.example"}});
        const QString token = text(created["token"]);
        AccountInfo info = awaitTask(client.accountInfo(token));
        QVERIFY(info.googleLinked());
        QCOMPARE(info.googleEmail(), std::optional<QString>("a@gmail.example"));

        QCOMPARE(outcomeOf(client.unlinkGoogle(token, QStringLiteral("wrong"))).code, int(Code::wrongPassword));
        // Without a password only a recent sign-in may unlink; this one is older than that.
        m_service->control(QStringLiteral("age-tokens"), Json{{"email", "a@example.com"}, {"seconds", 301}});
        QCOMPARE(outcomeOf(client.unlinkGoogle(token, std::nullopt)).status, 403);
        QCOMPARE(text(lastRequest("/account/unlink/google")["body"]), QString("{}"));
        awaitTask(client.unlinkGoogle(token, QStringLiteral("secret1")));
        QCOMPARE(text(lastRequest("/account/unlink/google")["body"]), QString(R"({"password":"secret1"})"));
        QVERIFY(!awaitTask(client.accountInfo(token)).googleLinked());

        QCOMPARE(outcomeOf(client.deleteAccount(token, QString())).status, 403);
        QCOMPARE(text(lastRequest("/account/delete")["body"]), QString(R"({"password":""})"));
        awaitTask(client.deleteAccount(token, QStringLiteral("secret1")));
        QCOMPARE(outcomeOf(client.accountInfo(token)).status, 401);
    }

    // A Google sign-in through the browser, claimed after a ready probe; an Apple link with a
    // typed code and its confirmation; a cancelled flow; a wrong verifier.
    void browserSignIn()
    {
        const SyncApi client = api();
        const QString verifier = QStringLiteral("verifier-one-0123456789");
        const GoogleWebStart start = awaitTask(
            client.googleWebStart(challengeOf(verifier), GoogleAuthIntent::login, std::nullopt, std::nullopt));
        QVERIFY(start.authUrl.startsWith(m_service->baseUrl() + "/auth/google/web/page/"));
        const Json startRequest = lastRequest("/auth/google/web/start");
        QCOMPARE(text(startRequest["body"]),
                 QString(R"({"edition":"global","intent":"login","app_challenge":"%1","device":"Linux","locale":"en"})")
                     .arg(challengeOf(verifier)));
        QVERIFY(!startRequest["headers"].contains("authorization"));
        QCOMPARE(awaitTask(client.googleWebProbe(start.flowId, verifier)), QString("pending"));
        m_service->control(QStringLiteral("flow"),
                           Json{{"flow_id", start.flowId.toStdString()}, {"email", "g@example.com"}});
        QCOMPARE(awaitTask(client.googleWebProbe(start.flowId, verifier)), QString("ready"));
        const GoogleRedeemResponse signedIn = awaitTask(client.googleWebRedeem(start.flowId, QString(), verifier));
        QCOMPARE(text(lastRequest("/auth/google/web/redeem")["body"]),
                 QString(R"({"flow_id":"%1","claim":true,"app_verifier":"%2"})").arg(start.flowId, verifier));
        QCOMPARE(signedIn.status, GoogleRedeemStatus::signedIn);
        QVERIFY(signedIn.session && signedIn.session->email == "g@example.com");
        QCOMPARE(awaitTask(client.googleWebProbe(start.flowId, verifier)), QString("done"));
        QVERIFY(awaitTask(client.accountInfo(signedIn.session->token)).lacksPassword());

        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        const QString verifier2 = QStringLiteral("verifier-two-0123456789");
        Lang::setCurrent(AppLang::ptBr);
        const GoogleWebStart link = awaitTask(
            client.appleWebStart(challengeOf(verifier2), GoogleAuthIntent::link, QStringLiteral("secret1"), token));
        Lang::setCurrent(AppLang::en);
        const Json linkRequest = lastRequest("/auth/apple/web/start");
        QVERIFY(text(linkRequest["body"]).endsWith(R"("locale":"pt-BR","password":"secret1"})"));
        QCOMPARE(text(linkRequest["headers"]["authorization"]), "Bearer " + token);
        const QString code = text(m_service->control(
            QStringLiteral("flow"),
            Json{{"flow_id", link.flowId.toStdString()}, {"email", "x@privaterelay.appleid.com"}})["code"]);
        const GoogleRedeemResponse pending = awaitTask(client.appleWebRedeem(link.flowId, code, verifier2));
        QCOMPARE(text(lastRequest("/auth/apple/web/redeem")["body"]),
                 QString(R"({"flow_id":"%1","code":"%2","app_verifier":"%3"})").arg(link.flowId, code, verifier2));
        QCOMPARE(pending.status, GoogleRedeemStatus::pendingConfirm);
        QCOMPARE(pending.email, std::optional<QString>("x@privaterelay.appleid.com"));
        awaitTask(client.appleWebConfirm(token, link.flowId, verifier2));
        QCOMPARE(text(lastRequest("/auth/apple/web/redeem")["body"]),
                 QString(R"({"flow_id":"%1","app_verifier":"%2","confirm":true})").arg(link.flowId, verifier2));
        QVERIFY(awaitTask(client.accountInfo(token)).appleLinked());

        const GoogleWebStart third = awaitTask(
            client.googleWebStart(challengeOf(verifier), GoogleAuthIntent::login, std::nullopt, std::nullopt));
        m_service->control(QStringLiteral("flow"),
                           Json{{"flow_id", third.flowId.toStdString()}, {"status", "cancelled"}});
        QCOMPARE(awaitTask(client.googleWebRedeem(third.flowId, QString(), verifier)).status,
                 GoogleRedeemStatus::cancelled);
        const Outcome stolen = outcomeOf(client.googleWebProbe(third.flowId, QStringLiteral("someone else")));
        QCOMPARE(stolen.status, 400);
        QCOMPARE(stolen.detail, QString("ticket_invalid"));
    }

    void signInReplyShapes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");  // GoogleRedeemStatus, or -1 for the format failure
        QTest::addColumn<QString>("email");
        QTest::newRow("apple e-mail only") << "/auth/google/web/redeem"
                                           << R"({"status":"pending_confirm","apple_email":"a@x.example"})"
                                           << int(GoogleRedeemStatus::pendingConfirm) << "a@x.example";
        QTest::newRow("google e-mail null")
            << "/auth/google/web/redeem"
            << R"({"status":"pending_confirm","google_email":null,"apple_email":"b@x.example"})"
            << int(GoogleRedeemStatus::pendingConfirm) << "b@x.example";
        QTest::newRow("empty e-mail beside apple")
            << "/auth/google/web/redeem"
            << R"({"status":"pending_confirm","google_email":"","apple_email":"c"})"
            << int(GoogleRedeemStatus::pendingConfirm) << "";
        QTest::newRow("no e-mail") << "/auth/google/web/redeem"
                                   << R"({"status":"pending_confirm"})" << -1 << "";
        QTest::newRow("empty e-mail alone") << "/auth/google/web/redeem"
                                            << R"({"status":"pending_confirm","google_email":""})" << -1 << "";
        QTest::newRow("failed") << "/auth/google/web/redeem"
                                << R"({"status":"failed"})" << int(GoogleRedeemStatus::failed) << "";
        QTest::newRow("session, empty e-mail") << "/auth/google/web/redeem"
                                               << R"({"status":"signed_in","token":"t","email":""})" << -1 << "";
        QTest::newRow("session without status")
            << "/auth/google/web/redeem"
            << R"({"token":"t","email":"e"})" << int(GoogleRedeemStatus::signedIn) << "";
        QTest::newRow("start, empty address") << "/auth/google/web/start"
                                              << R"({"flow_id":"f","auth_url":""})" << -1 << "";
    }
    void signInReplyShapes()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, email);
        m_service->fault(Json{{"path", path.toStdString()}, {"status", 200}, {"raw_body", body.toStdString()}});
        const SyncApi client = api();
        if (path.endsWith("/start")) {
            Outcome o = outcomeOf(client.googleWebStart("c", GoogleAuthIntent::login, std::nullopt, std::nullopt));
            QCOMPARE(o.kind, Outcome::format);
            QCOMPARE(o.message, QString("Unexpected Google auth response"));
            return;
        }
        if (status < 0) {
            Outcome o = outcomeOf(client.googleWebRedeem("f", "c", "v"));
            QCOMPARE(o.kind, Outcome::format);
            QCOMPARE(o.message, QString("Unexpected Google auth response"));
            return;
        }
        const GoogleRedeemResponse reply = awaitTask(client.googleWebRedeem("f", "c", "v"));
        QCOMPARE(int(reply.status), status);
        if (reply.status == GoogleRedeemStatus::pendingConfirm)
            QCOMPARE(reply.email, std::optional<QString>(email));
    }

    // A sign-in reply that is no JSON fails without quoting it: the text of the failure, which
    // callers log, holds no byte of the reply (a token, a password).
    void replyFaultsQuoteNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        // (No raw strings: a quote left open inside one confuses moc.)
        const QString cut = QStringLiteral("{\"token\":\"SECRET-TOKEN-7f1e");
        const QString bare = QStringLiteral("{\"token\":SECRET-TOKEN-7f1e}");
        for (const char *path : {"/auth/login", "/auth/register", "/auth/reset", "/auth/google/web/redeem"}) {
            QTest::addRow("%s, cut off", path) << path << cut;
            QTest::addRow("%s, no string", path) << path << bare;
        }
    }
    void replyFaultsQuoteNothing()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        m_service->fault(Json{{"path", path.toStdString()}, {"status", 200}, {"raw_body", body.toStdString()}});
        const SyncApi client = api();
        LogCapture log;
        Outcome o;
        if (path == "/auth/login")
            o = outcomeOf(client.login("a@example.com", "secret1"));
        else if (path == "/auth/register")
            o = outcomeOf(client.registerAccount("a@example.com", "123456", "secret1"));
        else if (path == "/auth/reset")
            o = outcomeOf(client.resetPassword("a@example.com", "123456", "secret1"));
        else
            o = outcomeOf(client.googleWebRedeem("f", "c", "v"));
        QCOMPARE(o.kind, Outcome::format);
        QVERIFY2(o.message.contains("at byte"), qPrintable(o.message));
        QVERIFY2(!o.message.contains("SECRET") && !o.message.contains("7f1e"), qPrintable(o.message));
        QVERIFY2(!log.text().contains("SECRET"), qPrintable(log.text()));
    }

    // A request with a body is sent once: when the connection drops before the answer, the call
    // fails and the service saw the request at most once (the network layer would send it again
    // by itself).
    void oneRequestOneAttempt_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"/feedback", "/auth/send-code", "/account/delete", "/sync"})
            QTest::newRow(path) << path;
    }
    void oneRequestOneAttempt()
    {
        QFETCH(QString, path);
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        m_service->clearRequests();
        m_service->fault(Json{{"path", path.toStdString()}, {"cut", "head"}, {"count", 1}});
        const SyncApi client = api();
        Outcome o;
        if (path == "/feedback")
            o = outcomeOf(client.sendFeedback(token, "en", "hello"));
        else if (path == "/auth/send-code")
            o = outcomeOf(client.sendCode("a@example.com", "reset"));
        else if (path == "/account/delete")
            o = outcomeOf(client.deleteAccount(token, "secret1"));
        else
            o = outcomeOf(client.sync(token, 0, {}));
        QCOMPARE(o.kind, Outcome::service);
        QCOMPARE(o.status, 0);
        int sent = 0;
        for (const Json &r : m_service->requests())
            sent += text(r["path"]) == path;
        QCOMPARE(sent, 1);
        // Nothing was applied: the account is still there.
        QCOMPARE(outcomeOf(client.accountInfo(token)).kind, Outcome::ok);
    }

    // Every injected fault ends the call with the right failure and code.
    void faults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("detail");
        const Code hint = Code::invalidInput;
        const Code unreachable = Code::unreachable;
        const Code network = Code::exchangeFailed;
        const Code server = Code::refused;
        auto row = [](const char *name, const char *path, const QByteArray &fault, int kind, int status, Code code,
                      const QString &detail = {}) {
            QTest::newRow(name) << QString(path) << fault << kind << status << int(code) << detail;
        };
        const int service = Outcome::service;
        row("404 with a detail", "/account/me", R"({"status":404,"body":{"detail":"not found"}})", service, 404, server,
            "not found");
        row("422 known detail", "/sync", R"({"status":422,"body":{"detail":"wrong code"}})", service, 422,
            Code::wrongCode, "wrong code");
        row("422 without a body", "/sync", R"({"status":422,"raw_body":""})", service, 422, hint);
        row("422 list detail", "/sync", R"({"status":422,"body":{"detail":[{"msg":"short"}]}})", service, 422, hint);
        row("code inside detail", "/sync", R"({"status":409,"body":{"detail":{"code":"email_taken"}}})", service, 409,
            server, "email_taken");
        row("nine-language detail", "/sync", R"({"status":409,"body":{"detail":"email_taken"}})", service, 409,
            Code::emailTaken, "email_taken");
        row("top-level code", "/sync", R"({"status":400,"body":{"code":"x"}})", service, 400, server, "x");
        row("HTML page", "/account/me", R"({"status":502,"raw_body":"<html>Bad gateway</html>"})", service, 502,
            server);
        // {"detail":"wrong password","x":"<0xFF>"}: malformed bytes are replaced, the detail still read.
        row("refusal not UTF-8", "/account/me",
            R"({"status":403,"raw_body_b64":"eyJkZXRhaWwiOiJ3cm9uZyBwYXNzd29yZCIsIngiOiL/In0="})", service, 403,
            Code::wrongPassword, "wrong password");
        row("redirect not followed", "/account/me", R"({"status":302,"raw_body":""})", service, 302, server);
        row("2xx not UTF-8", "/account/me", R"({"status":200,"raw_body_b64":"eyJpZCI6MSwieCI6Iv8ifQ=="})",
            Outcome::format, -1, server);
        row("2xx not JSON", "/account/me", R"({"status":200,"raw_body":"<html/>"})", Outcome::format, -1, server);
        row("2xx wrong member type", "/account/me", R"({"status":200,"body":{"id":"12"}})", Outcome::format, -1,
            server);
        row("head stalled", "/account/me", R"({"delay":4})", service, 0, network);
        row("body stalled", "/account/me", R"({"stall":4})", service, 0, network);
        // A GET, which has no body to refuse a rewind, is still sent again by the network layer (up
        // to three times) when its connection drops; reading changes nothing at the service.
        row("cut before the head", "/account/me", R"({"cut":"head","count":4})", service, 0, unreachable);
        row("cut in the body", "/account/me", R"({"cut":"body","count":4})", service, 0, unreachable);
        row("reply too large", "/account/me", "{\"status\":200,\"raw_body\":\"" + QByteArray(1100 * 1024, 'x') + "\"}",
            service, 0, network);
    }
    void faults()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, fault);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, detail);
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        Json injected = Json::parse(fault.constBegin(), fault.constEnd());
        injected["path"] = path.toStdString();
        m_service->fault(injected);
        SyncApiLimits limits =
            injected.contains("delay") || injected.contains("stall") ? quickLimits() : SyncApiLimits();
        limits.maxReplyBytes = 1024 * 1024;
        const SyncApi client(m_service->baseUrl(), limits);
        const Outcome o = path == "/sync" ? outcomeOf(client.sync(token, 0, {})) : outcomeOf(client.accountInfo(token));
        QCOMPARE(int(o.kind), kind);
        if (kind != Outcome::service)
            return;
        QCOMPARE(o.status, status);
        QCOMPARE(o.code, code);
        QCOMPARE(o.detail, detail);
        // The next call, without a fault, goes through.
        QCOMPARE(outcomeOf(api().accountInfo(token)).kind, Outcome::ok);
    }

    void unreachableAndUntrusted()
    {
        const Outcome closed = outcomeOf(SyncApi(QStringLiteral("https://127.0.0.1:1")).accountInfo("t"));
        QCOMPARE(closed.status, 0);
        QCOMPARE(closed.code, int(Code::unreachable));

        // A service that takes the connection and never answers is given up on.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const Outcome mute = outcomeOf(
            SyncApi(QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort()), quickLimits()).accountInfo("t"));
        QCOMPARE(mute.status, 0);
        QCOMPARE(mute.code, int(Code::exchangeFailed));

        const QByteArray ca = qgetenv("QUIPSTOW_TEST_CA_FILE");
        qunsetenv("QUIPSTOW_TEST_CA_FILE");
        const Outcome untrusted = outcomeOf(api().accountInfo("t"));
        qputenv("QUIPSTOW_TEST_CA_FILE", ca);
        QCOMPARE(untrusted.status, 0);
        QCOMPARE(untrusted.code, int(Code::insecureConnection));
        QVERIFY(m_service->requests().empty());
    }

    // Headers: the tier header on every service path, a bearer token exactly where one is given,
    // and no content headers on a request without a body.
    void headers()
    {
        const SyncApi client = api();
        const QString token = m_service->createAccount(QStringLiteral("a@example.com"), QStringLiteral("secret1"));
        awaitTask(client.accountInfo(token));
        awaitTask(client.login(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
        awaitTask(client.myFeedback(token));
        awaitTask(client.sync(token, 0, {}));
        const Json log = m_service->requests();
        QCOMPARE(log.size(), size_t(4));
        for (const Json &entry : log) {
            const Json &h = entry["headers"];
            QCOMPARE(text(h["x-storage-tiers"]), QString("1"));
            const bool bearer = entry["path"] != "/auth/login";
            QCOMPARE(h.contains("authorization"), bearer);
            if (bearer)
                QCOMPARE(text(h["authorization"]), "Bearer " + token);
            if (entry["method"] == "GET") {
                QVERIFY(!h.contains("content-type"));
                QVERIFY(!h.contains("content-length"));
            } else {
                QCOMPARE(text(h["content-type"]), QString("application/json"));
                QCOMPARE(text(h["content-length"]).toLongLong(), entry["length"].get<qint64>());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSyncApi)
#include "tst_sync_api.moc"
