/*
 * Files, folders, links, a FIFO and a device are set up under a temporary root, and the checks
 * cover what the file helpers do to permissions, which entries they open and where a copy stops.
 * Each test builds its own TestEnv, so none depends on what another left behind. Modes are set
 * with chmod where they matter, because the umask affects the mode of a newly made folder.
 */
#include "foundation/app_paths.h"
#include "foundation/file_system.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// lstat reports on a link itself, not its target. The mask drops the file type bits, and a failed
// lookup gives 0, which matches none of the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
}  // namespace

class TstFileSystem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dataFolderIsTightened();
    void onlyRegularFilesOpen_data();
    void onlyRegularFilesOpen();
    void copyStopsAtTheCap();
};

void TstFileSystem::dataFolderIsTightened()
{
    TestEnv env;
    QVERIFY(QDir().mkpath(env.appDataDir()));
    QCOMPARE(::chmod(QFile::encodeName(env.appDataDir()).constData(), 0755), 0);
    // Asking for the path is also what tightens the folder from 0755 to 0700, so the mode is read
    // only after this call.
    QCOMPARE(appSupportDir(), env.appDataDir());
    QCOMPARE(modeOf(env.appDataDir()), mode_t(0700));
    // A link is left as it is: it may be the user's own arrangement.
    const QString elsewhere = env.root() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    QVERIFY(QFile::link(elsewhere, env.root() + "/link"));
    // A link counts as success even though nothing is changed; the target's mode is checked next.
    QVERIFY(restrictToUser(env.root() + "/link"));
    QCOMPARE(modeOf(elsewhere), mode_t(0755));
}

void TstFileSystem::onlyRegularFilesOpen_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("followLinks");
    QTest::addColumn<bool>("opens");
    QTest::newRow("file") << "file" << false << true;
    QTest::newRow("FIFO") << "fifo" << true << false;
    QTest::newRow("folder") << "folder" << true << false;
    // A leading slash makes the test use the path as it stands instead of placing it under the
    // root.
    QTest::newRow("device") << "/dev/zero" << true << false;
    QTest::newRow("link, followed") << "link" << true << true;
    QTest::newRow("link, not followed") << "link" << false << false;
}

void TstFileSystem::onlyRegularFilesOpen()
{
    QFETCH(QString, entry);
    QFETCH(bool, followLinks);
    QFETCH(bool, opens);
    TestEnv env;
    const QString dir = env.root();
    QFile file(dir + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(::mkfifo(QFile::encodeName(dir + "/fifo").constData(), 0600), 0);
    QVERIFY(QDir(dir).mkdir("folder"));
    QVERIFY(QFile::link(dir + "/file", dir + "/link"));
    const QString path = entry.startsWith('/') ? entry : dir + "/" + entry;
    QString why;
    const UniqueFd fd = openRegularFile(path, followLinks, &why);  // never waits on the FIFO
    QCOMPARE(fd.valid(), opens);
    // A reason is given exactly when the open fails.
    QCOMPARE(why.isEmpty(), opens);
}

void TstFileSystem::copyStopsAtTheCap()
{
    TestEnv env;
    QFile source(env.root() + "/source");
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(QByteArray(3000, 'x'));
    source.close();
    // The cap is inclusive: 3000 bytes pass a cap of 3000 and are too big for 2999.
    for (const qint64 cap : {qint64(3000), qint64(2999)}) {
        const UniqueFd in = openRegularFile(source.fileName(), false);
        const UniqueFd out(::open(QFile::encodeName(env.root() + "/copy").constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const CopyOutcome copied = copyData(in.get(), out.get(), cap);
        QCOMPARE(copied.status, cap == 3000 ? CopyOutcome::ok : CopyOutcome::tooBig);
    }
}

QTEST_GUILESS_MAIN(TstFileSystem)
#include "tst_file_system.moc"
