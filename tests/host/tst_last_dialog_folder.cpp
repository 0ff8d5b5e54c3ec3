// The file dialog's last folder kept across runs: what is read back from "file_dialog.json",
// whatever that file holds, and how it is written.

#include "host/services/last_dialog_folder.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

class LastDialogFolderTest : public QObject {
    Q_OBJECT
private slots:
    void readsBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("folder");
        // The slash at the end is dropped on reading; the rows after this one all give an empty
        // folder.
        QTest::newRow("kept") << QByteArray(R"({"lastFolder":"/srv/shots/"})") << QStringLiteral("/srv/shots");
        QTest::newRow("not json") << QByteArray("{\"lastFolder\":") << QString();
        QTest::newRow("not an object") << QByteArray(R"(["/srv"])") << QString();
        QTest::newRow("not a string") << QByteArray(R"({"lastFolder":7})") << QString();
        QTest::newRow("relative") << QByteArray(R"({"lastFolder":"shots"})") << QString();
        // The byte 0xff never occurs in valid UTF-8, so the whole file is refused, not just the
        // bad character.
        QTest::newRow("not utf-8") << QByteArray("{\"lastFolder\":\"/srv/\xff\"}") << QString();
        // This is valid JSON with a usable folder; the 70000 bytes of padding alone cause the
        // refusal.
        QTest::newRow("too large") << QByteArray(R"({"lastFolder":"/srv","pad":")") + QByteArray(70000, 'x') + "\"}"
                                   << QString();
    }
    void readsBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, folder);
        TestEnv env;
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QFile file(env.appDataDir() + "/file_dialog.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(loadLastDialogFolder(), folder);
    }

    void writtenForTheUserAlone()
    {
        TestEnv env;
        // Without a saved file the answer is an empty folder.
        QCOMPARE(loadLastDialogFolder(), QString());
        // The quotes need escaping in JSON and the umlaut needs UTF-8, so both must survive the
        // round trip.
        const QString folder = env.root() + "/Über \"quoted\" folder";
        saveLastDialogFolder(folder);
        QCOMPARE(loadLastDialogFolder(), folder);
        const QString path = env.appDataDir() + "/file_dialog.json";
        // The mask leaves out the owner's bits, so only access for group and others fails the
        // check.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        // A finished save leaves no temporary file beside the real one.
        QVERIFY(!QFile::exists(path + ".tmp"));
    }
};

QTEST_GUILESS_MAIN(LastDialogFolderTest)
#include "tst_last_dialog_folder.moc"
