#include "embedder/binary_messenger.h"
#include "platform/desktop_clipboard.h"
#include "platform/local_clipboard.h"
#include "screens/clipboard/clipboard_screen.h"
#include "startup/incubation_controller.h"
#include "support/fake_timing.h"
#include "support/quick_view.h"
#include "support/test_env.h"
#include "widgets/batch_delete.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <nlohmann/json.hpp>

// The clipboard history as the window shows it. The list gives its cards to other records as it
// scrolls, and a card makes its check box, chips and menu only when it needs them: every card on
// screen must show the record at its place (text, chips, check box) and act on that record.
class TestClipboardView : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    BinaryMessenger::Pair pair;
    std::unique_ptr<DesktopClipboard> history;
    std::unique_ptr<LocalClipboard> local;
    std::unique_ptr<ClipboardScreenState> state;
    QStringList copied;
    QQmlEngine *engine = nullptr;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> page;

    static QQuickItem *find(QQuickItem *root, const QString &name) { return quickview::findItem(root, name); }

    static QList<QQuickItem *> shownWithPrefix(QQuickItem *root, const QString &prefix)
    {
        QList<QQuickItem *> out;
        QList<QQuickItem *> todo{root};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            if (!item->isVisible())
                continue;
            todo << item->childItems();
            if (item->objectName().startsWith(prefix))
                out << item;
        }
        return out;
    }

    QQuickItem *list() const { return find(window->contentItem(), QStringLiteral("clipboard-list")); }

    void settle() { quickview::settle(window.get()); }

    // The cards on screen, top to bottom: the list's items of the rows in sight (items waiting
    // for reuse keep their last place, hidden).
    QList<QQuickItem *> shownCards()
    {
        QQuickItem *view = list();
        const qreal top = view->property("contentY").toReal();
        QList<QQuickItem *> out;
        for (qreal y = top; y < top + view->height();) {
            int row = -1;
            QQuickItem *rowItem = nullptr;
            QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10), Q_ARG(qreal, y));
            if (row < 0) {
                y += 1;
                continue;
            }
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, rowItem), Q_ARG(int, row));
            auto *card = rowItem ? rowItem->property("rowItem").value<QQuickItem *>() : nullptr;
            if (!card)
                break;
            out << card;
            y = rowItem->y() + rowItem->height() + 1;
        }
        return out;
    }

    // Every card on screen shows its record: at its place, its text, its chips and nothing else,
    // its check box in batch mode (ticked as the record is) and none otherwise.
    bool cardsMatchRows(int *count = nullptr)
    {
        const ClipboardRecordModel *model = state->records();
        const QList<QQuickItem *> cards = shownCards();
        if (count)
            *count = int(cards.size());
        if (cards.isEmpty()) {
            qWarning("no card shown");
            return false;
        }
        for (int i = 0; i < cards.size(); ++i) {
            QQuickItem *card = cards[i];
            const int row = card->property("rowIndex").toInt();
            const QString id = card->property("recordId").toString();
            if (row < 0 || row >= model->rowCount() || model->records().at(row).id != id
                || (i > 0 && row != cards[i - 1]->property("rowIndex").toInt() + 1)) {
                qWarning("card %d shows %s as row %d", i, qPrintable(id), row);
                return false;
            }
            const ClipboardRecord &r = model->records().at(row);
            const QModelIndex index = model->index(row);
            const bool expanded = index.data(ClipboardRecordModel::ExpandedRole).toBool();
            QQuickItem *text = find(card, QStringLiteral("clipboard-text-") + id);
            const QString want = expanded ? r.text : ClipboardRecordModel::fold(r.text);
            if (!text || text->property("text").toString() != want) {
                qWarning("card %s shows \"%s\"", qPrintable(id), text ? qPrintable(text->property("text").toString()) : "");
                return false;
            }
            QStringList chips;
            for (QQuickItem *chip : shownWithPrefix(card, QStringLiteral("clipboard-chip-"))) {
                if (!chip->objectName().startsWith(QStringLiteral("clipboard-chip-") + id + QLatin1Char('-')))
                    return qWarning("card %s shows %s", qPrintable(id), qPrintable(chip->objectName())), false;
                chips << chip->property("text").toString();
            }
            const QStringList wantChips = state->batchMode() ? QStringList() : r.fragments;
            if (chips != wantChips) {
                qWarning("card %s shows chips %s", qPrintable(id), qPrintable(chips.join(u',')));
                return false;
            }
            const QList<QQuickItem *> checks = shownWithPrefix(card, QStringLiteral("clipboard-check-"));
            if (checks.size() != (state->batchMode() ? 1 : 0)
                || (!checks.isEmpty()
                    && (checks[0]->objectName() != QStringLiteral("clipboard-check-") + id
                        || checks[0]->property("checked").toBool()
                            != index.data(ClipboardRecordModel::CheckedRole).toBool()))) {
                qWarning("card %s shows a wrong check box", qPrintable(id));
                return false;
            }
        }
        return true;
    }

    // A new state of the history, not yet active, and its list in a new window.
    bool showList()
    {
        page.reset();
        ClipboardScreenState::Deps deps;
        deps.clipboard = local.get();
        deps.timers = std::make_shared<FakeTimers>();
        state = std::make_unique<ClipboardScreenState>(deps);
        return showPage();
    }

    // The list over the current history, as it stands.
    bool showPage()
    {
        page.reset();
        quickview::Shown shown = quickview::showPage(
            engine, QStringLiteral("qrc:/qt/qml/Quipstow/widgets/ClipboardHistoryList.qml"), {{QStringLiteral("history"), QVariant::fromValue<QObject *>(state.get())}});
        window = std::move(shown.window);
        page = std::move(shown.page);
        if (!shown.error.isEmpty())
            qWarning("%s", qPrintable(shown.error));
        return shown.error.isEmpty();
    }

    // A click at the middle of an item, as the pointer gives it.
    void click(QQuickItem *item)
    {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, at.toPoint());
    }

    // Scrolls to y below the list's top. The list's top is its originY, not 0: rows of other
    // heights than the list guessed move it as they are laid out.
    bool scrollTo(qreal y)
    {
        QQuickItem *view = list();
        view->setProperty("contentY", view->property("originY").toReal() + y);
        settle();
        return cardsMatchRows();
    }

    // At the list's top, the first record's card stands at the top.
    bool firstCardOnTop()
    {
        const QList<QQuickItem *> cards = shownCards();
        if (cards.isEmpty() || cards[0]->property("rowIndex").toInt() != 0)
            return false;
        QQuickItem *view = list();
        const QPointF top = cards[0]->mapToItem(view, QPointF(0, 0));
        return qAbs(top.y()) < 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        engine = quickview::makeEngine(this);
        // Objects asked for in the background are made in steps, as in the program.
        engine->setIncubationController(new IncubationController(engine));
    }

    void init()
    {
        env = std::make_unique<TestEnv>();
        // 150 records: every third with a link and an address, every fifth over several lines.
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (int i = 0; i < 150; ++i) {
            QString text = QStringLiteral("Record %1").arg(i);
            QStringList fragments;
            if (i % 3 == 0) {
                fragments << QStringLiteral("https://example.com/%1").arg(i) << QStringLiteral("me%1@example.org").arg(i);
                text += QLatin1Char(' ') + fragments.join(QLatin1Char(' '));
            }
            if (i % 5 == 0) {
                for (int line = 0; line < 6; ++line)
                    text += QStringLiteral("\n   line %1 of record %2, long enough to wrap in a narrow card").arg(line).arg(i);
            }
            nlohmann::ordered_json f = nlohmann::ordered_json::array();
            for (const QString &s : fragments)
                f.push_back(s.toStdString());
            records.push_back({{"id", QStringLiteral("r%1").arg(i).toStdString()}, {"text", text.toStdString()}, {"fragments", f}});
        }
        const nlohmann::ordered_json document = {{"records", records}, {"order", {0, 1, 2, 3}}};
        QDir().mkpath(env->appDataDir());
        QFile file(env->appDataDir() + QStringLiteral("/desktop_clipboard.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(document.dump()));
        file.close();

        pair = BinaryMessenger::createPair();
        history = std::make_unique<DesktopClipboard>(pair.app, std::make_shared<FakeClock>(),
                                                     std::make_shared<FakeTimers>());
        copied.clear();
        local = std::make_unique<LocalClipboard>(history.get(), [this](const QString &t) { copied << t; });
        QVERIFY(showList());
        state->setActive(true);
        QTRY_COMPARE(state->records()->rowCount(), 150);
        QTRY_VERIFY(list() && shownCards().size() >= 4);
        settle();
    }

    void cleanup()
    {
        page.reset();
        window.reset();
        state.reset();
        local.reset();
        history.reset();
        delete pair.app;
        delete pair.host;
        env.reset();
    }

    // The history's first records do not hold the window up: the list and its first cards are
    // made after the rows arrived, in steps with events handled in between.
    void firstCardsAreMadeBetweenEvents()
    {
        QVERIFY(showList());

        // Turns of the event loop, counted by a timer that fires on each.
        QObject scope;
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &scope, [&turns] { ++turns; });
        ticker.start(0);
        int turnsAtRows = -1;
        bool cardsWithRows = true;
        connect(state->records(), &QAbstractItemModel::modelReset, &scope, [&] {
            turnsAtRows = turns;
            cardsWithRows = list() != nullptr;
        });
        state->setActive(true);
        QTRY_COMPARE(state->records()->rowCount(), 150);
        QVERIFY(!cardsWithRows);
        QTRY_VERIFY(list() && shownCards().size() >= 4);
        QVERIFY2(turns > turnsAtRows + 1, qPrintable(QStringLiteral("%1 turns").arg(turns - turnsAtRows)));
        settle();
        QVERIFY(cardsMatchRows());
        QVERIFY(firstCardOnTop());
    }

    // A list made over a history already loaded (the floating window's, or the tab made again)
    // shows its cards as one made before the records came.
    void listOverLoadedHistoryShowsItsCards()
    {
        QVERIFY(showPage());
        QTRY_VERIFY(list() && shownCards().size() >= 4);
        settle();
        QVERIFY(cardsMatchRows());
        QVERIFY(firstCardOnTop());
    }

    // Scrolling, expanding and batch mode: each card keeps showing the record at its place, and
    // back at the top the first record is there again, rows made in the background on the way.
    void cardsFollowScrollingExpandingAndBatchMode()
    {
        int count = 0;
        QVERIFY(cardsMatchRows(&count));
        QVERIFY(count >= 4);
        for (const qreal y : {1500.0, 4000.0, 700.0, 0.0})
            QVERIFY2(scrollTo(y), qPrintable(QString::number(y)));
        QVERIFY(firstCardOnTop());

        state->toggleExpanded(QStringLiteral("r0"));
        settle();
        QVERIFY(cardsMatchRows());
        QVERIFY(scrollTo(2500.0));
        QVERIFY(scrollTo(0.0));
        state->toggleExpanded(QStringLiteral("r0"));
        settle();

        // Batch mode: check boxes in place of the chips, ticked as their records are.
        state->startBatch();
        state->toggleSelected(QStringLiteral("r1"));
        state->toggleSelected(QStringLiteral("r40"));
        settle();
        QVERIFY(cardsMatchRows());
        for (const qreal y : {2000.0, 300.0, 0.0})
            QVERIFY2(scrollTo(y), qPrintable(QString::number(y)));
        state->selection()->finish();
        settle();
        QVERIFY(cardsMatchRows());
        QVERIFY(scrollTo(1200.0));
    }

    // A card given to another record copies that record from its menu, and a fragment alone
    // from its chip.
    void reusedCardActsOnItsRecord()
    {
        QVERIFY(scrollTo(3000.0));
        QVERIFY(scrollTo(0.0));
        const QList<QQuickItem *> cards = shownCards();
        QVERIFY(cards.size() >= 4);
        QQuickItem *card = cards[3];
        const QString id = card->property("recordId").toString();
        const ClipboardRecord &record = state->records()->records().at(card->property("rowIndex").toInt());

        QVERIFY(!record.fragments.isEmpty());
        QQuickItem *chip = find(card, QStringLiteral("clipboard-chip-%1-1").arg(id));
        QVERIFY(chip);
        click(chip);
        QTRY_COMPARE(copied, QStringList{record.fragments.at(1)});

        QQuickItem *menuButton = find(card, QStringLiteral("clipboard-menu-") + id);
        QVERIFY(menuButton);
        click(menuButton);
        QQuickItem *copy = nullptr;
        QTRY_VERIFY((copy = find(window->contentItem(), QStringLiteral("clipboard-menu-copy"))) && copy->isVisible());
        // Without a use action there is nothing to send to.
        QQuickItem *send = find(window->contentItem(), QStringLiteral("clipboard-menu-send"));
        QVERIFY(send && !send->isVisible());
        click(copy);
        QTRY_COMPARE(copied.size(), 2);
        QCOMPARE(copied.last(), record.text);
        // The menu goes once closed.
        QTRY_VERIFY(!find(window->contentItem(), QStringLiteral("clipboard-menu-copy")));
    }
};

QTEST_MAIN(TestClipboardView)
#include "tst_clipboard_view.moc"
