/*
 * Checks the helpers that screens share: picking items for batch deletion and warning about it,
 * dialogs, toasts, size and badge texts, and pictures decoded to a width. Slots build their own
 * objects and share only the language, set to English first because the expected sentences need
 * it. In the dialog slots a coroutine asks and suspends, the test answers from outside, and the
 * event loop runs until the result is written back. Toast time comes from fake timers moved by
 * hand.
 */
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"
#include "widgets/batch_delete.h"
#include "widgets/phrase_thumbnails.h"
#include "widgets/rounded_image.h"

#include "l10n/lang.h"

#include <QImageWriter>
#include <QSignalSpy>
#include <QTest>

class TestScreenKit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    void batchSelectionRules()
    {
        BatchSelection s;
        QVERIFY(!s.active());
        QVERIFY(!s.allSelected());
        s.start({});
        QVERIFY(s.active());
        QVERIFY(!s.allSelected());  // nothing visible: "Select all" stays, and selects nothing
        s.toggleAll();
        QCOMPARE(s.selectedCount(), 0);

        s.start({"a", "b", "c"});
        s.toggle("x");  // not in scope
        QCOMPARE(s.selectedCount(), 0);
        // c is picked before a, and selectedIds() keeps that order of picking instead of the
        // scope's.
        s.toggle("c");
        s.toggle("a");
        QCOMPARE(s.selectedIds(), QStringList({"c", "a"}));
        s.toggle("c");
        QCOMPARE(s.selectedIds(), QStringList({"a"}));
        // With one of three picked, toggleAll() completes the selection rather than inverting it;
        // called again with all three picked, it clears it.
        s.toggleAll();
        QVERIFY(s.allSelected());
        QCOMPARE(s.selectedIds(), QStringList({"a", "b", "c"}));
        s.toggleAll();
        QCOMPARE(s.selectedCount(), 0);

        s.toggle("b");
        s.toggle("c");
        // b leaves both the scope and the selection. The scope keeps its own order, a then c,
        // though the argument lists c first, and a stays visible without becoming selected.
        s.retain({"c", "a"});
        QCOMPARE(s.visibleIds(), QStringList({"a", "c"}));
        QCOMPARE(s.selectedIds(), QStringList({"c"}));
        s.retain({});
        QVERIFY(s.active());
        QCOMPARE(s.selectedCount(), 0);
        QVERIFY(s.visibleIds().isEmpty());

        s.finish();
        QVERIFY(!s.active());
    }

    void warningTexts_data()
    {
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("others");
        QTest::addColumn<int>("refs");
        QTest::addColumn<QString>("expected");
        QTest::newRow("local") << false << false << 0 << "This cannot be undone.";
        QTest::newRow("cloud") << true << false << 0
                               << "These items will also be deleted from the cloud. This cannot be undone.";
        QTest::newRow("devices") << true << true << 0
                                 << "These items will also be deleted from the cloud and other devices. This cannot "
                                    "be undone.";
        QTest::newRow("references")
            << true << false << 2
            << "These items will also be deleted from the cloud. This cannot be undone.\n\n2 phrase(s) are using "
               "these images. Deleting them will remove the images from those phrases.";
    }
    void warningTexts()
    {
        QFETCH(bool, synced);
        QFETCH(bool, others);
        QFETCH(int, refs);
        QFETCH(QString, expected);
        QCOMPARE(deletionWarning(synced, others, refs), expected);
    }

    void confirmBatchDeleteAnswers()
    {
        ScriptedDialogs dialogs;
        // Answers are used up in this order, one for each confirmBatchDelete() call below. last()
        // describes the latest dialog, so its title, text and button are checked before the next
        // call.
        dialogs.answer(true);
        dialogs.answer(false);
        dialogs.answerNone();
        QVERIFY(awaitTask(confirmBatchDelete(&dialogs, 3, QStringLiteral("warn"))));
        QCOMPARE(dialogs.last().spec.value("title").toString(), QStringLiteral("Delete 3 selected item(s)?"));
        QCOMPARE(dialogs.last().spec.value("text").toString(), QStringLiteral("warn"));
        QCOMPARE(dialogs.last().spec.value("okLabel").toString(), QStringLiteral("Delete"));
        QVERIFY(!awaitTask(confirmBatchDelete(&dialogs, 3, {})));
        QVERIFY(!awaitTask(confirmBatchDelete(&dialogs, 3, {})));  // closed without a choice
    }

    void presenterRoundTrip()
    {
        auto *presenter = new QmlDialogs;
        QSignalSpy requested(presenter, &QmlDialogs::requested);
        std::optional<QString> name;
        bool done = false;
        // The lambda captures nothing and takes pointers instead: parameters are copied into the
        // coroutine's frame, while captures would stay in the closure, a temporary that is gone
        // once this statement ends and before the coroutine resumes.
        auto task = [](QmlDialogs *p, std::optional<QString> *out, bool *d) -> QCoro::Task<> {
            PromptSpec spec;
            spec.title = QStringLiteral("New group");
            spec.maxLength = 10;
            *out = co_await p->promptText(spec);
            *d = true;
        }(presenter, &name, &done);
        // The coroutine runs at once up to its first wait, so the request is already out without a
        // turn of the event loop.
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested[0][1].toString(), QStringLiteral("prompt"));
        QCOMPARE(requested[0][2].toMap().value("maxLength").toInt(), 10);
        // The number from the signal ties the answer to its request. The blanks around the text
        // are trimmed on the way back to the coroutine.
        presenter->complete(requested[0][0].toInt(), QStringLiteral("  Work  "));
        QTRY_VERIFY(done);
        QCOMPARE(name, std::optional<QString>(QStringLiteral("Work")));

        // Open requests resolve to "none" when the frame goes away.
        bool answered = true, finished = false;
        // answered starts true, so the false checked at the end must have been written by the
        // coroutine. After the wait it touches only the two result pointers, because p is deleted
        // by then.
        auto task2 = [](QmlDialogs *p, bool *out, bool *d) -> QCoro::Task<> {
            *out = co_await p->confirm(ConfirmSpec{});
            *d = true;
        }(presenter, &answered, &finished);
        QCOMPARE(presenter->openCount(), 1);
        delete presenter;
        QTRY_VERIFY(finished);
        QVERIFY(!answered);
    }

    void heldAnswer()
    {
        ScriptedDialogs dialogs;
        auto held = dialogs.hold();
        std::optional<QString> choice;
        bool done = false;
        auto task = [](Dialogs *d, std::optional<QString> *out, bool *fin) -> QCoro::Task<> {
            *out = co_await d->chooseOne(ChoiceSpec{});
            *fin = true;
        }(&dialogs, &choice, &done);
        // Gives the coroutine a chance to go on too early; done staying false shows that it waits
        // for the held answer.
        QCoreApplication::processEvents();
        QVERIFY(!done);
        held->resolve(QStringLiteral("g2"));
        QTRY_VERIFY(done);
        QCOMPARE(choice, std::optional<QString>(QStringLiteral("g2")));
    }

    void toastReplacesAndExpires()
    {
        auto timers = std::make_shared<FakeTimers>();
        ToastHub hub(timers);
        hub.show(QStringLiteral("Copied"), 800);
        QVERIFY(hub.shown());
        timers->advance(500);
        hub.show(QStringLiteral("Moved"), 800);  // replaces, with a fresh time
        QCOMPARE(hub.text(), QStringLiteral("Moved"));
        // Now 1000 ms in: the first toast would have ended at 800, but the second began at 500 and
        // runs to 1300, which the last step of 300 reaches.
        timers->advance(500);
        QVERIFY(hub.shown());
        timers->advance(300);
        QVERIFY(!hub.shown());
    }

    void bytesText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Zero gives no text. Below 1048576 bytes the size is rounded up to whole KB, so 1025
        // gives 2 and 1048575 gives 1024 instead of turning into MB; from there on it is MB with
        // one decimal.
        QTest::newRow("0") << qint64(0) << "";
        QTest::newRow("1") << qint64(1) << "1 KB";
        QTest::newRow("1025") << qint64(1025) << "2 KB";
        QTest::newRow("1048575") << qint64(1048575) << "1024 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("50MB") << qint64(52428800) << "50.0 MB";
    }
    void bytesText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    void badges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("rgba");
        QTest::newRow("PDF upper") << "X.PDF"
                                   << "PDF" << 0xFFD93025u;
        QTest::newRow("xlsx") << "sheet.xlsx"
                              << "X" << 0xFF1E8E3Eu;
        QTest::newRow("docx") << "a.docx"
                              << "W" << 0xFF2B579Au;
        // W is also the fallback badge. In "name.pdf." nothing follows the last dot, so the pdf
        // before it does not count and the fallback applies there too.
        QTest::newRow("no dot") << "readme"
                                << "W" << 0xFF2B579Au;
        QTest::newRow("final dot") << "name.pdf."
                                   << "W" << 0xFF2B579Au;
    }
    void badges()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(quint32, rgba);
        const auto badge = fileBadgeOf(name);
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.color.rgba(), rgba);
        // The limit itself is not compact: 39.9 is, 40 is not. NaN gives false as well, as a
        // less-than comparison with it does.
        QVERIFY(FileBadges().isCompact(39.9));
        QVERIFY(!FileBadges().isCompact(40));
        QVERIFY(!FileBadges().isCompact(qQNaN()));
    }

    void thumbnailDecodeAtSizeWithOrientation()
    {
        TestEnv env;
        // A 300 x 100 picture stored with a quarter-turn tag shows 100 wide and 300 high.
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = env.root() + "/turned.jpg";
        QImageWriter writer(path, "jpeg");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(image));
        const QImage full = RoundedImage::decode(path, 0);
        QCOMPARE(full.size(), QSize(100, 300));
        // The width asked for is that of the picture as shown, after the turn: 100 x 300 brought
        // to 84 wide gives 300 * 84 / 100 = 252 high. The width of 0 above means full size.
        const QImage small = RoundedImage::decode(path, 84);
        QCOMPARE(small.width(), 84);
        QCOMPARE(small.height(), 252);
        QVERIFY(RoundedImage::decode(env.root() + "/missing.jpg", 84).isNull());
    }
};

QTEST_MAIN(TestScreenKit)
#include "tst_screen_kit.moc"
