// Small pieces of the shell: the build line, navigation measures, the desktop sync state file,
// moving an unreadable file aside.
#include "build_guard.h"
#include "foundation/phrase_storage.h"
#include "l10n/lang.h"
#include "screens/shell/startup_error.h"
#include "support/await.h"
#include "support/test_env.h"
#include "sync/sync_service.h"
#include "widgets/nav_icons.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>

class TstShellPieces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildLine();
    void missingBuildParams_data();
    void missingBuildParams();
    void navigationMeasures_data();
    void navigationMeasures();
    void modeBarLayout_data();
    void modeBarLayout();
    void labelsAndGlyphs();
    void badgeGradientTop();
    void syncStateGuestRoundTrip();
    void syncStateMalformedIsIgnored();
    void moveAsideKeepsBytesAndNeverReplaces();
    void aFileThatCannotBeSavedIsNeverMovedAside();
};

void TstShellPieces::buildLine()
{
    const QString line = buildConfigLine();
    QVERIFY2(line.startsWith("[BuildGuard] BT1|t=linux-release|b=125|v=1.2.5|sync="), qPrintable(line));
    QVERIFY(line.endsWith("|gsc=0|gic=0|apple=0|cn=0|wx=0|END"));
}

void TstShellPieces::missingBuildParams_data()
{
    QTest::addColumn<QString>("required");
    QTest::addColumn<QStringList>("missing");
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("blanks and spaces") << QStringLiteral(" , ,") << QStringList{};
    QTest::newRow("two, trimmed") << QStringLiteral(" WX_APP_ID , CN_EDITION,")
                                  << QStringList{"WX_APP_ID", "CN_EDITION"};
}

void TstShellPieces::missingBuildParams()
{
    QFETCH(QString, required);
    QFETCH(QStringList, missing);
    QCOMPARE(::missingBuildParams(required), missing);
}

void TstShellPieces::navigationMeasures_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("badge");
    QTest::addColumn<double>("height");
    QTest::newRow("220 wide") << 5 << 220.0 << 1.0 << 31.2 << 58.2;
    QTest::newRow("224 wide") << 5 << 224.0 << 1.0 << 32.0 << 59.0;
    QTest::newRow("default 420") << 5 << 420.0 << 1.0 << 32.0 << 59.0;
    QTest::newRow("very narrow") << 5 << 100.0 << 1.0 << 24.0 << 51.0;
    QTest::newRow("text scale 2") << 5 << 420.0 << 2.0 << 32.0 << 63.125;
}

void TstShellPieces::navigationMeasures()
{
    QFETCH(int, n);
    QFETCH(double, width);
    QFETCH(double, scale);
    QFETCH(double, badge);
    QFETCH(double, height);
    const double b = badgeSizeFor(n, width);
    QVERIFY(qAbs(b - badge) < 1e-9);
    QVERIFY(qAbs(navBarHeight(b, navTextFactor(scale)) - height) < 1e-9);
}

void TstShellPieces::modeBarLayout_data()
{
    QTest::addColumn<int>("actions");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("none") << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("one") << 1 << QList<int>{0, 1, 2, 3, 5};
    QTest::newRow("two") << 2 << QList<int>{0, 1, 2, 3, 5, 4};
}

void TstShellPieces::modeBarLayout()
{
    QFETCH(int, actions);
    QFETCH(QList<int>, ids);
    QCOMPARE(keyboardModeToolbarLayout({0, 1, 2, 3}, actions, 300).ids, ids);
}

void TstShellPieces::labelsAndGlyphs()
{
    Lang::setCurrent(AppLang::en);
    QCOMPARE(keyboardModeLabel(7), QStringLiteral("Collapse"));
    QCOMPARE(keyboardModeLabel(-1), QStringLiteral("Collapse"));
    QCOMPARE(keyboardModeLabel(2), QStringLiteral("Cloud Space"));
    Lang::setCurrent(AppLang::zh);
    QCOMPARE(keyboardModeLabel(-1), QStringLiteral("收起"));
    Lang::setCurrent(AppLang::en);
    QCOMPARE(keyboardModeGlyph(-3), QStringLiteral("mode3"));
    QCOMPARE(keyboardModeGlyph(4), QStringLiteral("gearOutline"));
    QCOMPARE(keyboardModeGlyph(9), QStringLiteral("chevronDown"));

    const ModeBarLayout bar = keyboardModeToolbarLayout({0, 1, 2, 3}, 2, 300);
    QCOMPARE(bar.diameter, 36.0);
    QVERIFY(qAbs(bar.step - 51.2) < 1e-9);
    QCOMPARE(bar.centres.first(), 22.0);
}

void TstShellPieces::badgeGradientTop()
{
    const QColor base = settingsBadgeColorValue(SettingsBadgeColor::slate);
    const QColor top = settingsBadgeGradientTop(SettingsBadgeColor::slate);
    QCOMPARE(top.red(), int(std::lround(base.red() + (255 - base.red()) * 0.1)));
    QCOMPARE(top.alpha(), 255);
}

void TstShellPieces::syncStateGuestRoundTrip()
{
    TestEnv env;
    QDir().mkpath(env.appDataDir());
    // The file is written whole, every member in its place.
    {
        QFile f(env.appDataDir() + "/sync_state.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"email":null,"cursor":7,"base":{},"uploaded":["a.jpg"],"guest":false})");
    }
    SyncService sync(nullptr, nullptr, {}, nullptr, []() -> QCoro::Task<> { co_return; });
    awaitTask(sync.start());
    QVERIFY(!sync.guest());
    QCOMPARE(sync.status(), SyncStatus::signedOut);
    awaitTask(sync.syncNow());  // signed out: returns at once
    awaitTask(sync.enterGuest());
    QVERIFY(sync.guest());
    QFile f(env.appDataDir() + "/sync_state.json");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(),
             QByteArray(R"({"email":null,"cursor":7,"base":{},"uploaded":["a.jpg"],"phantoms":[],)"
                        R"("lastSync":null,"reconcileBackedUp":0,"reconcileBackupFile":null,"info":null,)"
                        R"("guest":true})"));

    SyncService again(nullptr, nullptr, {}, nullptr, []() -> QCoro::Task<> { co_return; });
    awaitTask(again.start());
    QVERIFY(again.guest());
}

void TstShellPieces::syncStateMalformedIsIgnored()
{
    TestEnv env;
    QDir().mkpath(env.appDataDir());
    {
        QFile f(env.appDataDir() + "/sync_state.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"guest\": tru");
    }
    SyncService sync(nullptr, nullptr, {}, nullptr, []() -> QCoro::Task<> { co_return; });
    awaitTask(sync.start());
    QVERIFY(!sync.guest());
    awaitTask(sync.enterGuest());
    QFile f(env.appDataDir() + "/sync_state.json");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().endsWith("\"guest\":true}"));
}

void TstShellPieces::moveAsideKeepsBytesAndNeverReplaces()
{
    TestEnv env;
    const QString dir = env.root();
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30, 5));
    auto writeFile = [&](const QByteArray &bytes) {
        QFile f(dir + "/phrases.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeFile("{");
    const QString first = StartupErrorState::moveFileAside(dir, "phrases.json", now);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("phrases.json.corrupt-20261216-093005"));
    QVERIFY(!QFile::exists(dir + "/phrases.json"));
    writeFile("[");
    const QString second = StartupErrorState::moveFileAside(dir, "phrases.json", now);
    QVERIFY(second != first);
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("{"));
    QCOMPARE(b.readAll(), QByteArray("["));
}

QTEST_MAIN(TstShellPieces)
// A file that reads fine but cannot be saved offers a retry, never the move aside; an unreadable
// one offers the move aside, never a retry.
void TstShellPieces::aFileThatCannotBeSavedIsNeverMovedAside()
{
    const StorageError full(ENOSPC, QStringLiteral("cannot write image_library.json"));
    StartupErrorState notWritable(QStringLiteral("image_library.json"), full.detail(),
                                  StartupErrorState::Reason::notWritable);
    QVERIFY(notWritable.notWritable());
    QSignalSpy saved(&notWritable, &StartupErrorState::chosen);
    notWritable.moveAside();
    notWritable.retry();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).value<StartupErrorState::Choice>(), StartupErrorState::Choice::retry);

    StartupErrorState unreadable(QStringLiteral("phrases.json"), QStringLiteral("not JSON"));
    QVERIFY(!unreadable.notWritable());
    QSignalSpy read(&unreadable, &StartupErrorState::chosen);
    unreadable.retry();
    unreadable.moveAside();
    QCOMPARE(read.count(), 1);
    QCOMPARE(read.at(0).at(0).value<StartupErrorState::Choice>(), StartupErrorState::Choice::moveAside);
}

#include "tst_shell_pieces.moc"
