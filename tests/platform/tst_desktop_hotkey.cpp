/*
 * Tests the desktop hotkey from its key table to its saving, against a fake host that answers
 * "register" from a script. A chord goes to the host first and to the file only after the host
 * takes it; if the write then fails, the old chord is registered again. The tests therefore
 * compare three things that can drift apart: the host's recorded calls, the JSON file and the
 * object's own state. The last test follows a "captured" message the other way, from the host to a
 * callback.
 */
#include "platform/desktop_hotkey.h"

#include "embedder/method_channel.h"
#include "foundation/file_storage.h"
#include "support/await.h"
#include "support/test_env.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace {

// The host's side of "quipnest/hotkey": answers "register" from a script and keeps what it got.
struct FakeHost {
    BinaryMessenger::Pair pair = BinaryMessenger::createPair();
    MethodChannel host{QStringLiteral("quipnest/hotkey"), pair.host};
    QList<Value> registers;
    QList<Value> captures;
    // Used up from the front, one per call, so a test lists its answers in the order in which
    // registrations will happen.
    QList<Value> answers;  // next answers to "register"; {"success": true} when empty
    FakeHost()
    {
        host.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            if (call.method == "register") {
                // Recorded before the answer is chosen, so refused registrations are counted too.
                registers << call.arguments;
                const Value answer =
                    answers.isEmpty() ? Value(Value::Map{{Value("success"), Value(true)}}) : answers.takeFirst();
                // This string is a marker for the fake alone: it becomes a "not implemented" reply
                // and is never sent as a value.
                if (answer.isString() && answer.toString() == "not-implemented")
                    result.notImplemented();
                else
                    result.success(answer);
            } else if (call.method == "capture") {
                captures << call.arguments;
                result.success();
            } else {
                result.notImplemented();
            }
        });
    }
    ~FakeHost()
    {
        delete pair.app;
        delete pair.host;
    }
    // Builds the host's refusal, a reply that arrives normally but says success is false and
    // carries an error word.
    static Value refused(const char *error)
    {
        return Value(Value::Map{{Value("success"), Value(false)}, {Value("error"), Value(error)}});
    }
};

// The name has to match the one given to FileStorage in the tests, or they would check a file
// nobody writes.
QString hotkeyFile(const TestEnv &env) { return env.appDataDir() + "/desktop_hotkey.json"; }

}  // namespace

class TestDesktopHotkey : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per key, with its code on each platform. Codes overlap between columns: 65 is A on
    // Windows but Space on X11, so a code means nothing without its platform.
    void chordTable_data()
    {
        QTest::addColumn<int>("hid");
        QTest::addColumn<int>("mac");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("x11");
        QTest::addColumn<QString>("label");
        // The Mac code of A is 0, so zero is a real code and a missing one has to be an empty
        // optional.
        QTest::newRow("A") << 4 << 0 << 65 << 38 << "A";
        QTest::newRow("P") << 19 << 35 << 80 << 33 << "P";
        QTest::newRow("Z") << 29 << 6 << 90 << 52 << "Z";
        QTest::newRow("1") << 30 << 18 << 49 << 10 << "1";
        QTest::newRow("0") << 39 << 29 << 48 << 19 << "0";
        QTest::newRow("F1") << 58 << 122 << 112 << 67 << "F1";
        QTest::newRow("F12") << 69 << 111 << 123 << 96 << "F12";
        QTest::newRow("Space") << 44 << 49 << 32 << 65 << "Space";
        QTest::newRow("backslash") << 49 << 42 << 220 << 51 << "\\";
        QTest::newRow("up") << 82 << 126 << 38 << 111 << QString::fromUtf8("↑");
    }
    void chordTable()
    {
        QFETCH(int, hid);
        QFETCH(int, mac);
        QFETCH(int, windows);
        QFETCH(int, x11);
        QFETCH(QString, label);
        const DesktopHotkeyChord chord{hid, 2};
        QVERIFY(chord.valid());
        QCOMPARE(chord.keyCode(DesktopHotkeyChord::Platform::mac).value(), mac);
        QCOMPARE(chord.keyCode(DesktopHotkeyChord::Platform::windows).value(), windows);
        QCOMPARE(chord.keyCode(DesktopHotkeyChord::Platform::x11).value(), x11);
        QCOMPARE(chord.keyLabel(), label);
        // The X11 code must lead back to the same hid, so the table has to be unambiguous in both
        // directions.
        QCOMPARE(DesktopHotkeyChord::hidForX11KeyCode(x11).value(), hid);
    }

    void chordRules()
    {
        // Several of these lie right beside keys the table accepts: 3 before 4, 50 after 49, 57
        // before 58, 70 after 69 and 83 after 82. A range widened by one would fail here.
        for (int hid : {0, 3, 50, 57, 70, 73, 83}) {
            QVERIFY(!(DesktopHotkeyChord{hid, 2}.valid()));
            QCOMPARE((DesktopHotkeyChord{hid, 2}.keyLabel()), QString("?"));
        }
        // Modifiers run from 1 to 15: a chord needs at least one, and 16 lies beyond the four
        // known bits.
        QVERIFY(!(DesktopHotkeyChord{19, 0}.valid()));
        QVERIFY(!(DesktopHotkeyChord{19, 16}.valid()));
        QCOMPARE(DesktopHotkeyChord().label(), QString("Alt+P"));
        // 15 sets all four modifiers, which shows their fixed order in the label. Key 62 is four
        // after F1 at 58, hence F5.
        QCOMPARE((DesktopHotkeyChord{62, 15}.label()), QString("Ctrl+Alt+Shift+Super+F5"));
        QCOMPARE((DesktopHotkeyChord{44, 12}.toJson().dump()), std::string(R"({"hid":44,"modifiers":12})"));
        // Text and fractions are refused, not converted, so a damaged file can't turn into some
        // other key.
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopHotkeyChord::fromJson(Json::parse(R"({"hid":"19","modifiers":2})")));
        QVERIFY_THROWS_EXCEPTION(AppError, DesktopHotkeyChord::fromJson(Json::parse(R"({"hid":19.5,"modifiers":2})")));
    }

    // The saved chord is used when valid; otherwise the default, with "load" only for a broken file.
    void initialize_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("hid");
        QTest::addColumn<int>("x11");
        // An empty byte array means that no file is written. The default is then expected: hid 19,
        // with X11 code 33.
        QTest::newRow("first run") << QByteArray() << 19 << 33;
        QTest::newRow("saved") << QByteArray(R"({"hid":44,"modifiers":12})") << 44 << 65;
        // A chord is taken or rejected as a whole; here the key is fine, but the modifiers aren't.
        QTest::newRow("modifiers out of range") << QByteArray(R"({"hid":19,"modifiers":0})") << 19 << 33;
        QTest::newRow("key without code") << QByteArray(R"({"hid":50,"modifiers":8})") << 19 << 33;
        QTest::newRow("not JSON") << QByteArray("{") << 19 << 33;
        QTest::newRow("text values") << QByteArray(R"({"hid":"44","modifiers":12})") << 19 << 33;
    }
    void initialize()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, hid);
        QFETCH(int, x11);
        TestEnv env;
        if (!file.isEmpty())
            writeFile(hotkeyFile(env), file);
        FakeHost host;
        DesktopHotkey hotkey(host.pair.app, std::make_shared<FileStorage>("desktop_hotkey.json"));
        QSignalSpy spy(&hotkey, &DesktopHotkey::changed);
        awaitTask(hotkey.initialize());
        // The second call must do nothing: one registration and one `changed` signal are expected
        // for both.
        awaitTask(hotkey.initialize());
        QCOMPARE(host.registers.size(), 1);
        QCOMPARE(host.registers[0]["hid"].toInt(), hid);
        // The expected code comes from the X11 column, so this check holds where the hotkey uses
        // X11 codes.
        QCOMPARE(host.registers[0]["keyCode"].toInt(), x11);
        QVERIFY(hotkey.registered());
        QVERIFY(!hotkey.error());  // the registration replaces a "load" error
        QCOMPARE(spy.count(), 1);
        // Starting up doesn't write: a first run leaves no file behind, and a broken one stays
        // where it is.
        QCOMPARE(QFile::exists(hotkeyFile(env)), !file.isEmpty());
    }

    // A refusal at startup isn't thrown; it shows as registered() being false, with the host's
    // word as the error.
    void initializeRefused()
    {
        TestEnv env;
        FakeHost host;
        host.answers = {FakeHost::refused("occupied")};
        DesktopHotkey hotkey(host.pair.app, std::make_shared<FileStorage>("desktop_hotkey.json"));
        awaitTask(hotkey.initialize());
        QVERIFY(!hotkey.registered());
        QCOMPARE(hotkey.error().value_or(""), QString("occupied"));
    }

    void saveOutcomes()
    {
        TestEnv env;
        FakeHost host;
        DesktopHotkey hotkey(host.pair.app, std::make_shared<FileStorage>("desktop_hotkey.json"));
        awaitTask(hotkey.initialize());
        const DesktopHotkeyChord superShiftSpace{44, 12};

        // Refused by the host: nothing changes but the error.
        for (const Value &answer :
             {FakeHost::refused("occupied"), FakeHost::refused("other"), Value("not-implemented")}) {
            // Each round queues one answer for the single registration that save() makes, so no
            // answer is left over for the next.
            host.answers = {answer};
            QVERIFY(!awaitTask(hotkey.save(superShiftSpace)));
            QCOMPARE(hotkey.current(), DesktopHotkeyChord());
            QVERIFY(!hotkey.saving());
        }
        // This is the error of the last round, where the host didn't implement the call at all.
        QCOMPARE(hotkey.error().value_or(""), QString("register"));
        QVERIFY(!QFile::exists(hotkeyFile(env)));

        // Invalid chords and overlapping saves are refused at once.
        const int calls = host.registers.size();
        QVERIFY(!awaitTask(hotkey.save(DesktopHotkeyChord{19, 16})));
        // Not awaited yet: the task runs up to its first wait, which is enough to set saving() and
        // block the next save.
        auto first = hotkey.save(superShiftSpace);
        QVERIFY(hotkey.saving());
        // This chord is valid in itself, so it is refused only because the first save is still
        // under way.
        QVERIFY(!awaitTask(hotkey.save(DesktopHotkeyChord{20, 1})));
        QVERIFY(awaitTask(std::move(first)));
        // One call more, for the first save; neither the invalid nor the overlapping chord reached
        // the host.
        QCOMPARE(host.registers.size(), calls + 1);
        QCOMPARE(host.registers.last()["keyCode"].toInt(), 65);
        QCOMPARE(host.registers.last()["modifiers"].toInt(), 12);
        QFile file(hotkeyFile(env));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"hid":44,"modifiers":12})"));
        QCOMPARE(hotkey.current(), superShiftSpace);
        QVERIFY(!hotkey.error());
    }

    // A write that fails after the host took the chord gives the host the old one back.
    void saveWriteFails()
    {
        TestEnv env;
        FakeHost host;
        DesktopHotkey hotkey(host.pair.app, std::make_shared<FileStorage>("desktop_hotkey.json"));
        awaitTask(hotkey.initialize());
        // A directory in the temporary file's place makes the write fail, while the host still
        // accepts the chord.
        QVERIFY(QDir().mkpath(hotkeyFile(env) + ".tmp"));
        QVERIFY(!awaitTask(hotkey.save(DesktopHotkeyChord{20, 1})));
        QCOMPARE(hotkey.error().value_or(""), QString("save"));
        QCOMPARE(hotkey.current(), DesktopHotkeyChord());
        // The host got hid 20 first and then 19 again, so the key that works matches current()
        // once more.
        QCOMPARE(host.registers.last()["hid"].toInt(), 19);
        QVERIFY(hotkey.registered());

        // When the old one cannot be had again, the new one stays in force.
        host.answers = {Value(Value::Map{{Value("success"), Value(true)}}), FakeHost::refused("occupied")};
        // The directory is still there. The first answer takes the new chord and the second
        // refuses the old one, so the way back is closed.
        QVERIFY(!awaitTask(hotkey.save(DesktopHotkeyChord{20, 1})));
        // current() follows what the host holds, even though the file never received this chord.
        QCOMPARE(hotkey.current(), (DesktopHotkeyChord{20, 1}));
        QCOMPARE(hotkey.error().value_or(""), QString("save"));
    }

    void captureRoundTrip()
    {
        TestEnv env;
        FakeHost host;
        DesktopHotkey hotkey(host.pair.app, std::make_shared<FileStorage>("desktop_hotkey.json"));
        awaitTask(hotkey.initialize());
        QList<DesktopHotkeyChord> captured;
        hotkey.onCaptured = [&captured](const DesktopHotkeyChord &c) { captured << c; };
        awaitTask(hotkey.capture(true));
        QCOMPARE(host.captures.last()["enabled"].toBool(), true);
        // The message has no arguments, and the callback then gets the default chord. The host's
        // call is answered with null.
        const Value reply = awaitTask(host.host.invokeMethod("captured"));
        QVERIFY(reply.isNull());
        QCOMPARE(captured.size(), 1);
        QCOMPARE(captured[0], DesktopHotkeyChord());
        // With no callback set, the message must still be answered, or the await below wouldn't
        // finish; nothing is added to the list.
        hotkey.onCaptured = nullptr;
        awaitTask(host.host.invokeMethod("captured"));
        QCOMPARE(captured.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopHotkey)
#include "tst_desktop_hotkey.moc"
