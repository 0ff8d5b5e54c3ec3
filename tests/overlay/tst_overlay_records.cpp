// The floating window's small pieces: its stored settings and handle style, the action row's
// layout, the popup observer, the handle's painting and the file actions' commands.
#include "overlay/bubble_style.h"
#include "overlay/expand_action_row.h"
#include "overlay/overlay_dialog_observer.h"
#include "overlay/overlay_file_actions.h"
#include "overlay/overlay_handle.h"
#include "overlay/overlay_settings.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"
#include "support/await.h"
#include "support/overlay_fakes.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {
// The parent folder is made first because QFile::open creates files but not missing directories.
// QVERIFY returns only from this helper, so after a failed open the test is marked as failed while
// its body still runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened reads as empty bytes, so comparing the result with non-empty text
// also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QDir::Hidden is needed because the names start with a dot; without it the listing would be empty
// on Unix even with a folder left behind, and the checks that rely on it would prove nothing.
QStringList stagingFolders(const QString &dir)
{
    return QDir(dir).entryList({".overlay-settings-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}
}  // namespace

// The class has no fields: each test makes the environment, fakes and objects it needs, so no test
// depends on another having run. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row and reads its columns through QFETCH.
class TstOverlayRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsRead_data();
    void settingsRead();
    void settingsSaveWritesTheFormatAndLeavesNoFolder();
    void failedSaveKeepsTheOldFile();
    void bubbleStyle_data();
    void bubbleStyle();
    void rowPlans_data();
    void rowPlans();
    void splitsAndFlex();
    void observerClosesOpenPopupsNewestFirst();
    void handlePainting();
    void fileCommandsAreBuiltInOrder();
    void saveTargetIsAskedOnce();
    void desktopClipboardRejectsFileCommands();
};

// An empty "file" column means that no file is written, and an empty "group" means that no group
// is expected. The defaults are right side, y 300, ratio 0.5 and no group.
void TstOverlayRecords::settingsRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("onLeft");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QString>("group");
    QTest::newRow("missing") << QByteArray() << false << 300.0 << 0.5 << QString();
    // Out-of-range ratios are pulled to the nearest end instead of being dropped: 3 becomes 1.0
    // and 0.1 becomes 0.2, while the default would have been 0.5.
    QTest::newRow("ratio above") << QByteArray(R"({"heightRatio":3})") << false << 300.0 << 1.0 << QString();
    QTest::newRow("ratio below") << QByteArray(R"({"heightRatio":0.1})") << false << 300.0 << 0.2 << QString();
    QTest::newRow("all set") << QByteArray(R"({"bubbleOnLeft":true,"bubbleY":120,"heightRatio":0.75,"groupId":"g1"})")
                             << true << 120.0 << 0.75 << QString("g1");
    // A null counts like a key that isn't there: the field takes its default and the file is still
    // accepted.
    QTest::newRow("nulls") << QByteArray(R"({"bubbleOnLeft":null,"bubbleY":null,"groupId":null})") << false << 300.0
                           << 0.5 << QString();
    // One value of the wrong type discards the whole file. The file says bubbleOnLeft is true, yet
    // false is expected, so nothing is kept from the fields that were fine. The groupId row below
    // shows the same for another key.
    QTest::newRow("text bubbleY") << QByteArray(R"({"bubbleOnLeft":true,"bubbleY":"12"})") << false << 300.0 << 0.5
                                  << QString();
    QTest::newRow("number groupId") << QByteArray(R"({"bubbleOnLeft":true,"groupId":5})") << false << 300.0 << 0.5
                                    << QString();
    QTest::newRow("not an object") << QByteArray("[1]") << false << 300.0 << 0.5 << QString();
    QTest::newRow("not JSON") << QByteArray("{") << false << 300.0 << 0.5 << QString();
    // The byte 0xFF can't occur in valid UTF-8, so the text is otherwise well-formed JSON and only
    // its encoding makes it unreadable.
    QTest::newRow("not UTF-8") << QByteArray("{\"groupId\":\"\xff\"}") << false << 300.0 << 0.5 << QString();
}

void TstOverlayRecords::settingsRead()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, onLeft);
    QFETCH(double, y);
    QFETCH(double, ratio);
    QFETCH(QString, group);
    TestEnv env;
    if (!file.isEmpty())
        writeFile(env.appDataDir() + "/overlay_settings.json", file);
    const OverlaySettings s = awaitTask(OverlaySettings::load());
    QCOMPARE(s.bubbleOnLeft, onLeft);
    QCOMPARE(s.bubbleY, y);
    QCOMPARE(s.heightRatio, ratio);
    QCOMPARE(s.groupId.value_or(QString()), group);
    // value_or gives an empty string both for no group and for a group with an empty id; has_value
    // tells the two apart.
    QCOMPARE(s.groupId.has_value(), !group.isEmpty());
}

void TstOverlayRecords::settingsSaveWritesTheFormatAndLeavesNoFolder()
{
    TestEnv env;
    awaitTask(OverlaySettings{}.save());
    const QString path = env.appDataDir() + "/overlay_settings.json";
    // The comparison is byte for byte, so it fixes the key order, the absence of spaces, the ".0"
    // on whole doubles and the written null for a missing group. A change in any of these fails
    // here even if load() could still read the file.
    QCOMPARE(readFile(path), QByteArray(R"({"bubbleOnLeft":false,"bubbleY":300.0,"heightRatio":0.5,"groupId":null})"));
    QVERIFY(stagingFolders(env.appDataDir()).isEmpty());
    // Masking with the group and other read bits leaves zero only when neither is set, so the file
    // must be readable by its owner alone.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    OverlaySettings s;
    s.bubbleOnLeft = true;
    s.bubbleY = 24;
    // The quotes inside the id must come out escaped in the file, and the load at the end must
    // turn them back into the same value.
    s.groupId = "g \"1\"";
    awaitTask(s.save());
    QCOMPARE(readFile(path),
             QByteArray("{\"bubbleOnLeft\":true,\"bubbleY\":24.0,\"heightRatio\":0.5,\"groupId\":\"g \\\"1\\\"\"}"));
    QCOMPARE(awaitTask(OverlaySettings::load()), s);
}

void TstOverlayRecords::failedSaveKeepsTheOldFile()
{
    TestEnv env;
    awaitTask(OverlaySettings{}.save());
    const QString dir = env.appDataDir();
    const QByteArray before = readFile(dir + "/overlay_settings.json");
    // A folder where the file should be: the rename fails.
    auto storage = std::make_shared<OverlaySettingsStorage>(dir + "/blocked");
    // mkpath makes every level, so overlay_settings.json is itself a folder with a child in it,
    // and a file can't take its place.
    QDir().mkpath(dir + "/blocked/overlay_settings.json/inside");
    OverlaySettings s;
    s.bubbleOnLeft = true;
    bool failed = false;
    // Only StorageError counts as the expected failure; another exception would leave the test
    // uncaught, and a save that goes through leaves the flag false.
    try {
        awaitTask(s.save(storage));
    } catch (const StorageError &) {
        failed = true;
    }
    QVERIFY(failed);
    // The staging folder has to be removed on the failing path too, not just after a successful
    // rename.
    QVERIFY(stagingFolders(dir + "/blocked").isEmpty());
    QCOMPARE(readFile(dir + "/overlay_settings.json"), before);
}

// The expected thickness is stored as an int, a type QtTest can already hold in a column and print
// when a row fails.
void TstOverlayRecords::bubbleStyle_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("thickness");
    QTest::newRow("thick") << QByteArray(R"({"thickness":"thick"})") << int(BubbleThickness::thick);
    QTest::newRow("medium") << QByteArray(R"({"thickness":"medium"})") << int(BubbleThickness::medium);
    // Names are matched with their case, so "THICK" is unknown and falls back to thin.
    QTest::newRow("capitals") << QByteArray(R"({"thickness":"THICK"})") << int(BubbleThickness::thin);
    // A boolean "thin" key is understood as well: false gives medium, not thick, and true gives
    // thin.
    QTest::newRow("thin false") << QByteArray(R"({"thin":false})") << int(BubbleThickness::medium);
    QTest::newRow("thin true") << QByteArray(R"({"thin":true})") << int(BubbleThickness::thin);
    QTest::newRow("empty object") << QByteArray("{}") << int(BubbleThickness::thin);
    QTest::newRow("missing") << QByteArray() << int(BubbleThickness::thin);
    QTest::newRow("a list") << QByteArray("[1]") << int(BubbleThickness::thin);
    QTest::newRow("not JSON") << QByteArray("thick") << int(BubbleThickness::thin);
}

void TstOverlayRecords::bubbleStyle()
{
    QFETCH(QByteArray, file);
    QFETCH(int, thickness);
    TestEnv env;
    if (!file.isEmpty())
        writeFile(env.appDataDir() + "/bubble_style.json", file);
    QCOMPARE(int(awaitTask(BubbleStyle::load())), thickness);
    // These two checks don't depend on the row; they pin the width in pixels and the text form of
    // the enum, prefix included.
    QCOMPARE(bubbleThicknessWidth(BubbleThickness::medium), 12.0);
    QCOMPARE(toString(BubbleThickness::thick), QStringLiteral("BubbleThickness.thick"));
}

// rowPlans passes 20 as the extra width of each action, so four actions in 300 leave 300 - 4 × 20
// = 220 for the labels. Labels of 4 × 40 = 160 fit unscaled, 4 × 60 = 240 shrink to 220 / 240,
// about 0.917, and 4 × 80 = 320 would need 0.6875, so they go into two rows, where 160 fits into
// 260 at full size.
void TstOverlayRecords::rowPlans_data()
{
    using Rows = QList<QList<int>>;
    QTest::addColumn<QList<double>>("widths");
    QTest::addColumn<double>("available");
    QTest::addColumn<double>("scale");
    QTest::addColumn<Rows>("rows");
    QTest::newRow("none") << QList<double>{} << 300.0 << 1.0 << Rows{};
    QTest::newRow("4 x 40 fit") << QList<double>{40, 40, 40, 40} << 300.0 << 1.0 << Rows{{0, 1, 2, 3}};
    QTest::newRow("4 x 60 shrink") << QList<double>{60, 60, 60, 60} << 300.0 << 220.0 / 240 << Rows{{0, 1, 2, 3}};
    QTest::newRow("4 x 80 two rows") << QList<double>{80, 80, 80, 80} << 300.0 << 1.0 << Rows{{0, 1}, {2, 3}};
    // One row would need 200 / 500 = 0.4. Split into three and two, the first row still needs 240
    // / 300 = 0.8, which is held at 0.85. The second row would fit unscaled, but a plan has one
    // scale for all its rows.
    QTest::newRow("5 x 100 three and two")
        << QList<double>{100, 100, 100, 100, 100} << 300.0 << 0.85 << Rows{{0, 1, 2}, {3, 4}};
    // A single action can't be split further: 280 / 500 = 0.56 is raised to 0.85, and the label
    // stays wider than its room.
    QTest::newRow("one too wide") << QList<double>{500} << 300.0 << 0.85 << Rows{{0}};
    // A width that is no number shrinks nothing: the other rows decide.
    QTest::newRow("nan width") << QList<double>{std::nan(""), 10} << 300.0 << 1.0 << Rows{{0}, {1}};
}

void TstOverlayRecords::rowPlans()
{
    QFETCH(QList<double>, widths);
    QFETCH(double, available);
    QFETCH(double, scale);
    QFETCH(QList<QList<int>>, rows);
    const ExpandRowPlan plan = planExpandRows(widths, 20, available);
    QCOMPARE(plan.rows, rows);
    // The scale is the result of a division such as 220 / 240, which has no exact binary form, so
    // it is compared with a tolerance.
    QVERIFY2(std::abs(plan.scale - scale) < 1e-9, qPrintable(QString::number(plan.scale)));
}

void TstOverlayRecords::splitsAndFlex()
{
    // The parentheses around each list keep the preprocessor from taking the commas inside the
    // braces as separators of macro arguments. An odd count puts the extra action into the first
    // row: 3 gives 2 and 1, 7 gives 4 and 3.
    QCOMPARE(expandSplit(1), (QList<int>{1}));
    QCOMPARE(expandSplit(2), (QList<int>{1, 1}));
    QCOMPARE(expandSplit(3), (QList<int>{2, 1}));
    QCOMPARE(expandSplit(4), (QList<int>{2, 2}));
    QCOMPARE(expandSplit(5), (QList<int>{3, 2}));
    QCOMPARE(expandSplit(6), (QList<int>{3, 3}));
    QCOMPARE(expandSplit(7), (QList<int>{4, 3}));
    // Labels with no width at all would make the ratio a division by zero; the scale is then
    // simply 1.
    QCOMPARE(expandFitScale({0, 0}, 20, 300), 1.0);
    QCOMPARE(expandFlex(30.004), 5000);
    // A flex is a whole number from 1 up to 1073741824, which is 2 to the power of 30. Infinity
    // and NaN have to be caught before the conversion, because casting either to int is undefined
    // in C++.
    QCOMPARE(expandFlex(-50), 1);
    QCOMPARE(expandFlex(std::numeric_limits<double>::infinity()), 1073741824);
    QCOMPARE(expandFlex(std::nan("")), 1);
}

void TstOverlayRecords::observerClosesOpenPopupsNewestFirst()
{
    OverlayDialogObserver observer;
    QObject older, newer, closedByUser;
    QStringList closed;
    // The closer calls didClose while cancelPending is still working through the popups, so the
    // observer must cope with its list changing under it.
    auto closer = [&closed, &observer](QObject *popup, const QString &name) {
        return [&closed, &observer, popup, name] {
            closed << name;
            observer.didClose(popup);  // the popup reports its own closing
        };
    };
    observer.didPush(&older, closer(&older, "older"));
    observer.didPush(&closedByUser, closer(&closedByUser, "user"));
    observer.didPush(&newer, closer(&newer, "newer"));
    QCOMPARE(observer.cancelPending(), 0);  // not attached to the window yet
    observer.attach();
    // A popup that has closed by itself is forgotten: its closer must not run later, which is why
    // "user" is missing from the names below.
    observer.didClose(&closedByUser);
    QCOMPARE(observer.openCount(), 2);
    QCOMPARE(observer.cancelPending(), 2);
    QCOMPARE(closed, (QStringList{"newer", "older"}));
    QCOMPARE(observer.cancelPending(), 0);
    QCOMPARE(observer.openCount(), 0);
    {
        // This popup is destroyed at the end of the block without didClose being called, and it
        // must still drop out of the count.
        QObject gone;
        observer.didPush(&gone, [] {});
    }
    QCOMPARE(observer.openCount(), 0);
}

void TstOverlayRecords::handlePainting()
{
    // The 6 × 84 pill with the 4-pixel margin its outline and shadow need.
    QImage image(14, 92, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without the fill the alpha checks would read
    // leftover memory.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // The handle is drawn from the origin, and the shift by the margin keeps what lies left of
        // and above it inside the image. The body then covers x 4 to 10 and y 4 to 88, with its
        // centre at (7, 46). The painter ends with the block, before pixels are read.
        p.translate(4, 4);
        paintOverlayHandle(p, QSizeF(6, 84));
    }
    QCOMPARE(image.pixelColor(7, 46), QColor(Qt::white));
    const QColor rim = image.pixelColor(2, 46);  // inside the outline, outside the body
    QVERIFY2(rim.alpha() > 100 && rim.blue() > rim.red(), qPrintable(rim.name(QColor::HexArgb)));
    QCOMPARE(image.pixelColor(0, 46).alpha(), 0);

    QImage icon(13, 19, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        paintHeightIcon(p, QRectF(0, 0, 13, 19), 0.5, QColor(0xFF2F6FDE));
    }
    // The middle of the 19-pixel icon is at 9.5. At ratio 0.5, y 4 lies above it in the given
    // colour and y 15 below it in white.
    QCOMPARE(icon.pixelColor(6, 4), QColor(0xFF2F6FDE));
    QCOMPARE(icon.pixelColor(6, 15), QColor(Qt::white));
}

void TstOverlayRecords::fileCommandsAreBuiltInOrder()
{
    FakeClipboardCommands clipboard;
    // The fake answers by command name; whatever isn't listed gets "downloads", which is the reply
    // save() returns further down.
    clipboard.answer = [](const QString &name, const Value &) {
        if (name == "shareFiles")
            return Value(true);
        if (name == "prepareFiles")
            return Value(
                Value::List{Value(Value::Map{{Value("path"), Value("/staged/a.jpg")}, {Value("name"), Value("a")}})});
        return Value("downloads");
    };
    OverlayFileActions textOnly({}, QString("hello"), &clipboard);
    QVERIFY(awaitTask(textOnly.share("Share")));
    // The second part of a recorded command is its arguments. Without files the list is sent
    // empty, not left out.
    QCOMPARE(clipboard.commands.last().second,
             Value(Value::Map{{Value("files"), Value(Value::List{})},
                              {Value("text"), Value("hello")},
                              {Value("title"), Value("Share")}}));

    OverlayFileActions item({{"i1", "Report.pdf", "/lib/x.pdf"}}, std::nullopt, &clipboard);
    QVERIFY(awaitTask(item.share("Share")));
    const Value files(Value::List{Value(Value::Map{
        {Value("id"), Value("i1")}, {Value("name"), Value("Report.pdf")}, {Value("path"), Value("/lib/x.pdf")}})});
    QCOMPARE(clipboard.commands.last().second,
             Value(Value::Map{{Value("files"), files}, {Value("title"), Value("Share")}}));
    // A missing text leaves out the key altogether instead of sending null.
    QVERIFY(!clipboard.commands.last().second.contains("text"));
    QCOMPARE(awaitTask(item.save()), QStringLiteral("downloads"));
    const auto prepared = awaitTask(item.prepare());
    QCOMPARE(prepared.size(), 1);
    QCOMPARE(prepared.first().value("path"), QStringLiteral("/staged/a.jpg"));

    // Anything but exactly true is not shared; a prepare reply that is no list of maps fails.
    clipboard.answer = [](const QString &, const Value &) { return Value(1); };
    // The reply 1 would pass as true in a loose check; share() must still report false.
    QVERIFY(!awaitTask(item.share("Share")));
    bool failed = false;
    try {
        awaitTask(item.prepare());
    } catch (const OverlayReplyTypeError &) {
        failed = true;
    }
    QVERIFY(failed);
}

void TstOverlayRecords::saveTargetIsAskedOnce()
{
    FakeClipboardCommands clipboard;
    // Holding the command keeps its reply back, so both asks below happen while the first is still
    // unanswered.
    clipboard.held.insert("fileActionInfo");
    clipboard.answer = [](const QString &, const Value &) { return Value("photos"); };
    OverlayFileActions files({{"a", "a.jpg", "/x/a.jpg"}}, std::nullopt, &clipboard);
    files.askSaveTarget();
    files.askSaveTarget();
    QVERIFY(!files.saveTargetKnown());
    // Clearing the set lets later requests be answered at once; release then frees the one that is
    // waiting.
    clipboard.held.clear();
    clipboard.release("fileActionInfo");
    QTRY_VERIFY(files.saveTargetKnown());
    QCOMPARE(awaitTask(files.saveTarget()), QStringLiteral("photos"));
    // One request in all: the second ask and the call to saveTarget() both used the first one's
    // answer.
    QCOMPARE(clipboard.argumentsOf("fileActionInfo").size(), 1);

    // A failed answer stays failed, and Save is never offered.
    clipboard.answer = [](const QString &, const Value &) { return Value(); };
    OverlayFileActions other({{"b", "b.jpg", "/x/b.jpg"}}, std::nullopt, &clipboard);
    other.askSaveTarget();
    bool failed = false;
    try {
        awaitTask(other.saveTarget());
    } catch (const OverlayReplyTypeError &) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(!other.saveTargetKnown());
    // The second object sent its own request, making two. Its saveTarget() didn't ask again after
    // the failure.
    QCOMPARE(clipboard.argumentsOf("fileActionInfo").size(), 2);
}

void TstOverlayRecords::desktopClipboardRejectsFileCommands()
{
    TestEnv env;
    DesktopClipboard history(nullptr, Clock::system(), TimerFactory::system());
    LocalClipboard desktop(&history, [](const QString &) {});
    OverlayFileActions files({{"a", "a.jpg", "/x/a.jpg"}}, std::nullopt, &desktop);
    // This stays empty if nothing is thrown, so the comparison at the end fails in that case too.
    QString rejected;
    try {
        awaitTask(files.prepare());
    } catch (const UnsupportedOperationError &e) {
        rejected = e.detail();
    }
    QCOMPARE(rejected, QStringLiteral("prepareFiles"));
}

// This main creates only a QCoreApplication, so the test needs no display: the handle is painted
// into a QImage, not a window. The moc include below is required because a Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TstOverlayRecords)
#include "tst_overlay_records.moc"
