// The companion keyboard's setup guide, against a fake phone side of "quipnest/setup", and its
// page rendered offscreen.
#include "companion/setup_guide_screen.h"
#include "embedder/method_channel.h"
#include "foundation/detached.h"
#include "l10n/lang.h"
#include "theme.h"

#include "companion_fixture.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>

namespace {

// The phone side of the setup channel: records every method and answers "openAppSettings".
struct PhoneSetup {
    // The app end goes to the SetupBridge and the host end to the handler below. Both are raw
    // pointers that this struct deletes.
    BinaryMessenger::Pair pair = BinaryMessenger::createPair();
    QStringList methods;
    // Read when a call arrives, not when the button is pressed, so a test must wait for its calls
    // to be answered before changing it.
    bool appSettingsOpen = true;

    PhoneSetup()
    {
        // The channel object is a temporary, yet its handler goes on receiving calls after the
        // constructor ends. The handler captures this, so the struct must stay at one address for
        // as long as calls can come.
        MethodChannel(QStringLiteral("quipnest/setup"), pair.host)
            .setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
                methods << call.method;
                // Methods other than "openAppSettings" get an empty value as their answer.
                result.success(call.method == QLatin1String("openAppSettings") ? Value(appSettingsOpen) : Value());
            });
    }
    ~PhoneSetup()
    {
        delete pair.app;
        delete pair.host;
    }
};

// Joins number and title, as in "4 Photo access", so one list comparison checks the numbering, the
// wording and the order.
QStringList titles(const QList<SetupStep> &steps)
{
    QStringList out;
    for (const SetupStep &s : steps)
        out << QString::number(s.number) + " " + s.title;
    return out;
}

}  // namespace

class TestSetupGuide : public QObject {
    Q_OBJECT

    std::unique_ptr<PhoneSetup> phone;
    std::unique_ptr<SetupBridge> bridge;
    FakeNavigator *navigator = nullptr;
    RecordingToasts *toasts = nullptr;
    FakeLifecycle *lifecycle = nullptr;
    // What the next status read returns. Changing it has no effect on an open guide until the
    // guide reads again.
    SetupStatus status;
    int statusReads = 0;
    int seenMarks = 0;
    bool seenFails = false;

    // The guide gets raw pointers to the fixture's objects and lambdas that capture this, so it
    // must be destroyed before cleanup(); the tests keep it in a local for that reason.
    std::unique_ptr<SetupGuideScreenState> make(bool android, bool firstRun = false)
    {
        SetupGuideScreenState::Deps deps;
        deps.android = android;
        deps.firstRun = firstRun;
        deps.bridge = bridge.get();
        deps.navigator = navigator;
        deps.toasts = toasts;
        deps.lifecycle = lifecycle;
        deps.loadStatus = [this]() -> QCoro::Task<SetupStatus> {
            ++statusReads;
            co_return status;
        };
        deps.markSeen = [this]() -> QCoro::Task<> {
            // Counted before the possible throw, so a failed write still counts as one attempt, as
            // the "marker not written" row expects.
            ++seenMarks;
            if (seenFails)
                throw std::runtime_error("no space left");
            co_return;
        };
        auto guide = std::make_unique<SetupGuideScreenState>(std::move(deps));
        // Gives work started by the constructor one pass of the event loop. Tests that depend on
        // its result still wait for it themselves.
        QCoreApplication::processEvents();
        return guide;
    }

private Q_SLOTS:
    void initTestCase() { startCompanionTests(); }
    void init()
    {
        phone = std::make_unique<PhoneSetup>();
        bridge = std::make_unique<SetupBridge>(phone->pair.app);
        navigator = new FakeNavigator;
        toasts = new RecordingToasts;
        lifecycle = new FakeLifecycle;
        status = {};
        statusReads = 0;
        seenMarks = 0;
        seenFails = false;
    }
    void cleanup()
    {
        delete lifecycle;
        delete toasts;
        delete navigator;
        // The bridge was built on the phone's app end, so it goes before the phone, whose
        // destructor deletes that end.
        bridge.reset();
        phone.reset();
    }

    void stepsPerPlatform()
    {
        const QList<SetupStep> iphone = SetupGuideScreenState::stepsFor(false, {});
        QCOMPARE(titles(iphone),
                 (QStringList{"1 Add the \"Quipstow\" keyboard", "2 Allow \"Full Access\"",
                              "3 Switch to \"Quipstow\" in a text box", "4 Photo access"}));
        QVERIFY(iphone[0].showsStatus && iphone[1].showsStatus && !iphone[2].showsStatus && !iphone[3].showsStatus);
        QCOMPARE(iphone[1].note, QString("Updates after you open the keyboard once"));
        QCOMPARE(iphone[0].actionLabel, QString("Open Settings"));
        QVERIFY(iphone[2].actionLabel.isEmpty() && iphone[3].actionLabel.isEmpty());

        const QList<SetupStep> android = SetupGuideScreenState::stepsFor(true, {});
        QCOMPARE(android.size(), 6);
        for (const SetupStep &s : android)
            QVERIFY(!s.showsStatus && s.note.isEmpty() && !s.actionLabel.isEmpty() && !s.done);
        // Index 3 is step 4, "Open app settings"; its hint doubles as the text shown when the page
        // does not open.
        QCOMPARE(android[3].fallback, android[3].hint);
    }

    // The seventh step comes only for the makers named exactly, in lower case.
    void autostartStepByMaker_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("tipStart");  // empty: no step 7
        QTest::newRow("xiaomi") << "xiaomi"
                                << "Settings → Apps → Manage apps";
        QTest::newRow("Xiaomi") << "Xiaomi"
                                << "";
        QTest::newRow("oneplus") << "oneplus"
                                 << "Settings → App management";
        QTest::newRow("iqoo") << "iqoo"
                              << "Settings → Apps & permissions";
        QTest::newRow("honor") << "honor"
                               << "Settings → Apps & services";
        QTest::newRow("samsung") << "samsung"
                                 << "";
        QTest::newRow("none") << ""
                              << "";
    }
    void autostartStepByMaker()
    {
        QFETCH(QString, maker);
        QFETCH(QString, tipStart);
        SetupStatus s;
        s.manufacturer = maker;
        const QList<SetupStep> steps = SetupGuideScreenState::stepsFor(true, s);
        // "xiaomi" gives 7 steps, while "Xiaomi", "samsung" and an empty maker stay at 6.
        QCOMPARE(steps.size(), tipStart.isEmpty() ? 6 : 7);
        if (!tipStart.isEmpty()) {
            QCOMPARE(steps.last().number, 7);
            QCOMPARE(steps.last().title, QString("Allow auto-start"));
            QVERIFY(steps.last().hint.startsWith(tipStart));
            QCOMPARE(steps.last().fallback, steps.last().hint);
        }
    }

    // Each button asks the phone for its page; "Open app settings" tells the fallback when the
    // page did not open, each time anew.
    void buttonsCallTheirPages()
    {
        auto iphone = make(false);
        // runAction() takes the step's number, not its index. Step 3 has no action label and must
        // send nothing; a late message from it would upset the exact list compared further down.
        iphone->runAction(1);
        iphone->runAction(3);  // no button
        QTRY_COMPARE(phone->methods, QStringList{"openSettings"});

        auto android = make(true);
        // Steps 1 and 4 are left out here because they do more than open a page, and are tested
        // below.
        for (int n : {2, 3, 5, 6})
            android->runAction(n);
        // The phone's record is shared by both guides: one call from the first and four from this
        // one make five, and mid(1) drops the first guide's.
        QTRY_COMPARE(phone->methods.size(), 5);
        QCOMPARE(phone->methods.mid(1),
                 (QStringList{"openImeSettings", "showImePicker", "openNotificationSettings", "openBatterySettings"}));

        // Both guides read the status on opening, so the check counts from here instead of from
        // zero.
        const int reads = statusReads;
        android->runAction(1);  // the floating window's permission, then the status again
        QTRY_COMPARE(statusReads, reads + 1);

        phone->appSettingsOpen = false;
        android->runAction(4);
        android->runAction(4);
        // Both failures must be shown before the flag is turned back on, or a call still under way
        // could be answered with true.
        QTRY_COMPARE(toasts->shown.size(), 2);
        QCOMPARE(toasts->lastText(), android->stepsFor(true, {})[3].hint);
        phone->appSettingsOpen = true;
        android->runAction(4);
        // Two failed calls and one that succeeded make three; the toasts stay at two because
        // success shows none.
        QTRY_COMPARE(phone->methods.count("openAppSettings"), 3);
        QCOMPARE(toasts->shown.size(), 2);
    }

    // The status is read when the guide opens and on every return to the front.
    void returnsReadTheStatusAgain()
    {
        auto guide = make(true);
        QTRY_COMPARE(statusReads, 1);
        QCOMPARE(guide->steps()->rowCount(), 6);
        status.manufacturer = QStringLiteral("xiaomi");
        status.overlayPermission = true;
        // The new status reaches the model only through this return to the front: the maker adds
        // the seventh row, and the overlay permission marks the first step done.
        lifecycle->setState(AppLifecycle::State::resumed);
        QTRY_COMPARE(guide->steps()->rowCount(), 7);
        // The role is looked up by its name, so the test does not depend on the role's number.
        QVERIFY(guide->steps()->index(0, 0).data(guide->steps()->roleNames().key("done")).toBool());
    }

    // As the first-run guide, back marks it seen (a failed write too) and leaves; otherwise back
    // just leaves and writes nothing.
    void leavingTheGuide_data()
    {
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<int>("marks");
        QTest::newRow("opened from the Phrases tab") << false << false << 0;
        QTest::newRow("first run") << true << false << 1;
        QTest::newRow("first run, marker not written") << true << true << 1;
    }
    void leavingTheGuide()
    {
        QFETCH(bool, firstRun);
        QFETCH(bool, writeFails);
        QFETCH(int, marks);
        // Must be set before back(), which is what triggers the write.
        seenFails = writeFails;
        // Puts one route on the navigator, so that a depth of 0 after back() shows that the guide
        // really left.
        launchRoute();
        auto guide = make(false, firstRun);
        QCOMPARE(guide->title(),
                 firstRun ? QString("A few settings before you start") : QString("Permissions & setup guide"));
        QCOMPARE(guide->canLeaveDirectly(), !firstRun);
        guide->back();
        QTRY_COMPARE(navigator->depth(), 0);
        QCOMPARE(seenMarks, marks);
    }

    // The page: one card per step, keyed by its number; the status label beside a short title,
    // below it in a narrow window.
    void pageShowsTheCards_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        QTest::newRow("420 wide") << 420 << true;
        QTest::newRow("200 wide") << 200 << false;
    }
    void pageShowsTheCards()
    {
        QFETCH(int, width);
        QFETCH(bool, beside);
        auto guide = make(false, true);
        CompanionPage shown;
        QQuickItem *page =
            shown.show(QStringLiteral("SetupGuideScreen.qml"), QStringLiteral("guide"), guide.get(), QSize(width, 900));
        QVERIFY2(page, qPrintable(shown.error()));
        // The cards may appear only after the page itself, so each one is waited for.
        for (int n = 1; n <= 4; ++n)
            QTRY_VERIFY(itemNamed(page, QStringLiteral("setup-step-%1").arg(n)));
        // A first-run guide offers the finish button in place of the back button.
        QVERIFY(!itemNamed(page, QStringLiteral("setup-guide-back"))->isVisible());
        QVERIFY(itemNamed(page, QStringLiteral("setup-finish"))->isVisible());

        auto *card = itemNamed(page, QStringLiteral("setup-step-1"));
        // Searched for inside the card, because other cards hold an item of the same name; the one
        // in step 3 is hidden, as that step shows no status.
        auto *label = itemNamed(card, QStringLiteral("setup-unknown"));
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->property("text").toString(), QString("Unknown"));
        // Waits for the layout to settle. At 420 wide the label's y must be below 10; at 200 it
        // must be 10 or more.
        QTRY_COMPARE(label->y() < 10, beside);  // on the title's line, or under it
        QVERIFY(
            !itemNamed(itemNamed(page, QStringLiteral("setup-step-3")), QStringLiteral("setup-unknown"))->isVisible());
    }

private:
    // The guide's own route, for back to leave.
    void launchRoute()
    {
        // The push is started without waiting for its task to finish; the route must already count
        // in the depth on the next line.
        launchDetached(navigator->push(SetupGuideScreenState::kRouteName, QUrl()));
        QCOMPARE(navigator->depth(), 1);
    }
};

QTEST_MAIN(TestSetupGuide)
#include "tst_setup_guide.moc"
