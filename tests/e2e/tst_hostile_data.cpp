// The real program started on crafted data folders (tests/fixtures/hostile): deeply nested JSON,
// picture names that climb out of the picture folder, links, a FIFO. Each time the program must
// keep running, say clearly what is wrong, and touch nothing outside its data folder.
#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

namespace {

// Starts the real program on data folders that a script has filled with harmful content, one case
// per data row. The script runs before the program, and a snapshot of the folder next to the data
// is taken in between. Each case then checks what the program shows or logs, and at the end that
// it still runs and that the snapshot has not changed.
QString outsideOf(const AppDriver &app) { return app.root() + QStringLiteral("/outside"); }

// Hands the script the case name, the data folder and the outside folder. Returns false when it
// needs more than 30 seconds or exits with an error, and logs what it wrote to standard error.
bool layOut(const AppDriver &app, const QString &caseName)
{
    QProcess script;
    script.start(QStringLiteral(QUIPSTOW_FIXTURES_DIR "/hostile/lay-out.sh"),
                 {caseName, app.appDataDir(), outsideOf(app)});
    if (!script.waitForFinished(30000) || script.exitCode() != 0) {
        qWarning("lay-out.sh %s failed: %s", qPrintable(caseName), script.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A file that cannot be opened gives a word that no hex digest can equal.
QByteArray sha(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()
                                       : QByteArray("unreadable");
}

// Every entry below a folder (links not followed) with what it is: a change to any shows.
QStringList snapshot(const QString &folder)
{
    QStringList out;
    // The System filter adds entries such as FIFOs and broken links, which would otherwise be left
    // out.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = info.filePath() + QLatin1Char(' ');
        // Links are tested first because isFile() follows them and would describe the target. A
        // FIFO is neither link nor regular file, so it reaches the last branch and is not opened;
        // reading one without a writer would block.
        if (info.isSymLink())
            line += QStringLiteral("link ") + info.symLinkTarget();
        else if (info.isFile())
            line += QString::number(info.size()) + QLatin1Char(' ')
                + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char(' ') + sha(info.filePath());
        else
            line += QStringLiteral("folder");
        out << line;
    }
    // The iterator promises no order, and two snapshots are compared line by line.
    out.sort();
    return out;
}

}  // namespace

class TstHostileData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsOnCraftedData_data();
    void startsOnCraftedData();
};

// Each name is passed to the script and also picks the branch in the test, so the three must
// agree.
void TstHostileData::startsOnCraftedData_data()
{
    QTest::addColumn<QString>("caseName");
    for (const char *name :
         {"deep-phrases", "deep-clipboard", "deep-library", "climbing-names", "linked-pictures-folder", "fifo-picture"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstHostileData::startsOnCraftedData()
{
    QFETCH(QString, caseName);
    AppDriver app;
    QVERIFY(layOut(app, caseName));
    const QStringList outsideBefore = snapshot(outsideOf(app));

    QVERIFY(app.start());
    // Damage to either of these files stops the start with an error page that has to name the
    // file.
    if (caseName == "deep-phrases" || caseName == "deep-clipboard") {
        const QString file = caseName == "deep-phrases" ? "phrases.json" : "desktop_clipboard.json";
        const QByteArray before = sha(app.appDataDir() + "/" + file);
        QVERIFY(app.waitVisible(ui::startupErrorPage));
        QVERIFY(app.get(ui::startupErrorText, "text").toString().contains(file));
        QCOMPARE(sha(app.appDataDir() + "/" + file), before);
    } else if (caseName == "deep-library") {
        const QByteArray before = sha(app.appDataDir() + "/image_library.json");
        QVERIFY(app.waitVisible(ui::mainShell));
        QString notice;
        // The text is kept outside the lambda because the name of the saved copy is looked for in
        // it below.
        QVERIFY(app.waitUntil([&] {
            notice = app.get(ui::toast, "text").toString();
            return notice.contains("image_library.json");
        }));
        const QStringList kept = QDir(app.appDataDir()).entryList({"image_library.json.corrupt-*"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(notice.contains(kept.first()), qPrintable(notice));
        // The copy and the file under its own name have the same content: the damaged library is
        // saved aside without being moved away.
        QCOMPARE(sha(app.appDataDir() + "/" + kept.first()), before);
        QCOMPARE(sha(app.appDataDir() + "/image_library.json"), before);
    } else if (caseName == "climbing-names") {
        // The phrase is still listed; only its pictures are shown as broken.
        QVERIFY(app.waitVisible(ui::phrase("p")));
        QVERIFY(app.waitVisible(ui::thumbBroken("../../../outside/secret.png")));
        QVERIFY(app.waitVisible(ui::thumbBroken("link.png")));
    } else if (caseName == "linked-pictures-folder") {
        QVERIFY(app.waitVisible(ui::mainShell));
        // The sweep refuses the linked folder and says so.
        QVERIFY(app.waitUntil([&] { return app.standardError().contains("orphan attachment sweep failed"); }));
    } else if (caseName == "fifo-picture") {
        // Opening a FIFO that nobody writes to would hang the reader. That the phrase and the
        // broken picture appear shows the program did not wait on it.
        QVERIFY(app.waitVisible(ui::phrase("p")));
        QVERIFY(app.waitVisible(ui::thumbBroken("fifo.png")));
    }
    QVERIFY(app.running());
    // Sizes, times and hashes are part of each line, so even a rewrite with the same bytes would
    // show by its time.
    QCOMPARE(snapshot(outsideOf(app)), outsideBefore);
}

QTEST_MAIN(TstHostileData)
#include "tst_hostile_data.moc"
