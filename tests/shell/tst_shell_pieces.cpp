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
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtTest>

#include <cerrno>

namespace {
// The bold font of the bottom bar's labels.
QFont navLabelFont()
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Bold);
    return font;
}

// The lines a Text item with wrapMode Text.Wrap gives the text in `room` pixels, and whether one of
// them is wider than that; with `wordsWhole`, lines break only where the language allows (a word
// that does not fit shows as too wide).
std::pair<int, bool> wrappedLines(const QString &text, const QFont &font, double room, bool wordsWhole = false)
{
    QTextOption option;
    option.setWrapMode(wordsWhole ? QTextOption::WordWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    bool overflow = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        overflow = overflow || line.naturalTextWidth() > room;
        ++lines;
    }
    layout.endLayout();
    return {lines, overflow};
}
}  // namespace

class TstShellPieces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildLine();
    void missingBuildParams_data();
    void missingBuildParams();
    void navigationMeasures_data();
    void navigationMeasures();
    void navLabelsAreWholeInEveryLanguage_data();
    void navLabelsAreWholeInEveryLanguage();
    void navLabelFitPrefersOneLine();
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

void TstShellPieces::navLabelsAreWholeInEveryLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("width");
    for (const AppLang lang : allAppLangs())
        for (const int width : {220, 240, 360, 420})
            QTest::addRow("%s %d", qPrintable(appLangInfo(lang).code), width) << appLangInfo(lang).code << width;
}

// In every language and window width, the bottom bar's labels share one size of at least 7 px,
// take no more lines than the bar gives them and are not cut short. From 360 px (the narrowest
// window) they stay readable, at 10 px or more, and a word is broken only where a break is allowed
// (a soft hyphen draws the hyphen), never just anywhere.
void TstShellPieces::navLabelsAreWholeInEveryLanguage()
{
    QFETCH(QString, code);
    QFETCH(int, width);
    Lang::setCurrent(*appLangFromCode(code));
    const double room = (width - 32) / 5.0 - 4;
    const NavLabelFit fit = NavIcons().fitLabels({0, 1, 2, 3, 4}, navLabelFont(), room);
    QVERIFY(fit.pixelSize >= NavLabelFit::kSmallestWhole && fit.pixelSize <= NavLabelFit::kLargest);
    QVERIFY(fit.lines >= 1 && fit.lines <= NavLabelFit::kMostLines);
    const bool window = width >= 360;
    if (window)
        QVERIFY2(fit.pixelSize >= NavLabelFit::kReadable, qPrintable(QString::number(fit.pixelSize)));
    QFont font = navLabelFont();
    font.setPixelSize(fit.pixelSize);
    // The bar names each tab as the tab's own title does.
    const QStringList titles{::tr(QStringLiteral("常用语"), QStringLiteral("Phrases")),
                             ::tr(QStringLiteral("图片"), QStringLiteral("Images")),
                             ::tr(QStringLiteral("云空间"), QStringLiteral("Cloud Space")),
                             ::tr(QStringLiteral("剪贴板"), QStringLiteral("Clipboard")),
                             ::tr(QStringLiteral("设置"), QStringLiteral("Settings"))};
    for (int id = 0; id < 5; ++id) {
        const QString label = navBarLabel(id);
        QCOMPARE(keyboardModeLabel(id), titles.at(id));
        const auto [lines, overflow] = wrappedLines(label, font, room, window);
        QVERIFY2(lines <= fit.lines && !overflow,
                 qPrintable(QStringLiteral("%1 at %2 px: %3 lines").arg(label).arg(fit.pixelSize).arg(lines)));
    }
    Lang::setCurrent(AppLang::en);
}

void TstShellPieces::navLabelFitPrefersOneLine()
{
    const QFont font = navLabelFont();
    // Short labels: the full size on one line.
    const NavLabelFit roomy = fitNavLabels({"Aa", "Bb"}, font, 80);
    QCOMPARE(roomy.pixelSize, NavLabelFit::kLargest);
    QCOMPARE(roomy.lines, 1);
    // Words that fit only when the label is broken between them: two lines, one size for all.
    QFont probe = font;
    probe.setPixelSize(NavLabelFit::kLargest);
    const double word = QFontMetricsF(probe).horizontalAdvance(QStringLiteral("Clipboard")) + 2;
    const NavLabelFit broken = fitNavLabels({"Clipboard Clipboard", "Go"}, font, word + 1);
    QCOMPARE(broken.lines, 2);
    QCOMPARE(broken.pixelSize, NavLabelFit::kLargest);
    // One long word: smaller, but no second line is asked for when no label needs it.
    const NavLabelFit shrunk = fitNavLabels({"Clipboard", "Go"}, font, word * 0.8);
    QVERIFY(shrunk.pixelSize < NavLabelFit::kLargest);
    QCOMPARE(shrunk.lines, 1);
    // A word that fits only below the smallest size for two lines stays whole on one line.
    probe.setPixelSize(NavLabelFit::kSmallestWhole);
    const double tiny = QFontMetricsF(probe).horizontalAdvance(QStringLiteral("Clipboard")) + 1.5;
    const NavLabelFit whole = fitNavLabels({"Clipboard", "Go"}, font, tiny);
    QCOMPARE(whole.pixelSize, NavLabelFit::kSmallestWhole);
    QCOMPARE(whole.lines, 1);
    // A bar not laid out yet has no room: the largest size on one line, not the last resort, so
    // that the bar is not made taller for a moment.
    for (const double none : {0.0, -10.4})
        QCOMPARE(fitNavLabels({"Clipboard", "Go"}, font, none), NavLabelFit{});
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
