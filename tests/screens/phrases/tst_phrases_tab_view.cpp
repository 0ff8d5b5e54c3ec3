#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "l10n/lang.h"
#include "screens/phrases/phrases_tab.h"
#include "support/await.h"
#include "support/quick_view.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"
#include "widgets/toasts.h"

// The Phrases tab's list as the window shows it. Its items are given to other rows as the list
// scrolls and the search changes: every tile on screen must show the row at its place, never a
// row it showed before.
class TestPhrasesTabView : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> store;
    std::unique_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<ToastHub> toasts;
    std::unique_ptr<PhrasesTabState> tab;
    QQmlEngine *engine = nullptr;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> page;
    QString groupA;
    QString groupB;

    static QQuickItem *find(QQuickItem *root, const QString &name) { return quickview::findItem(root, name); }
    void settle() { quickview::settle(window.get()); }

    struct Shown {
        QString id;
        QString text;
        int row;
        QStringList pictures;  // the names of the thumbnails shown, in order
    };
    // The names of the thumbnails a tile shows (a thumbnail's objectName is "thumb-<name>").
    static QStringList picturesOf(QQuickItem *tile)
    {
        QList<QPair<qreal, QString>> found;
        QList<QQuickItem *> todo = tile->childItems();
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            todo << item->childItems();
            const QString name = item->objectName();
            if (name.startsWith(QLatin1String("thumb-")) && item->isVisible())
                found.append({item->mapToItem(tile, QPointF(0, 0)).x(), name.mid(6)});
        }
        std::sort(found.begin(), found.end());
        QStringList names;
        for (const auto &f : found)
            names << f.second;
        return names;
    }
    // The tiles on screen, top to bottom.
    QList<Shown> shownTiles()
    {
        auto *list = qobject_cast<QQuickItem *>(find(window->contentItem(), QStringLiteral("phrase-list")));
        QList<Shown> out;
        if (!list || !list->isVisible())
            return out;
        QList<QQuickItem *> todo{list};
        QList<QPair<qreal, Shown>> found;
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeFirst();
            todo << item->childItems();
            if (!item->objectName().startsWith(QLatin1String("phrase-")) || !item->property("rowIndex").isValid())
                continue;
            const QPointF top = item->mapToItem(list, QPointF(0, 0));
            if (!item->isVisible() || top.y() + item->height() <= 0 || top.y() >= list->height())
                continue;
            const QString id = item->property("phraseId").toString();
            auto *label = find(item, QStringLiteral("phrase-text-") + id);
            found.append({top.y(), Shown{id, label ? label->property("text").toString() : QString(),
                                         item->property("rowIndex").toInt(), picturesOf(item)}});
        }
        std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &f : found)
            out << f.second;
        return out;
    }

    // Every tile on screen shows its row: the right phrase, at its place, with the text it has now.
    bool tilesMatchRows(int *count = nullptr)
    {
        const QList<Phrase> rows = tab->shown();
        const QList<Shown> tiles = shownTiles();
        if (count)
            *count = int(tiles.size());
        if (!rows.isEmpty() && tiles.isEmpty()) {
            qWarning("no tile shown for %lld rows", static_cast<long long>(rows.size()));
            return false;
        }
        for (int i = 0; i < tiles.size(); ++i) {
            const Shown &t = tiles[i];
            if (t.row < 0 || t.row >= rows.size() || rows[t.row].id() != t.id
                || (i > 0 && t.row != tiles[i - 1].row + 1)) {
                qWarning("tile %d shows %s as row %d", i, qPrintable(t.id), t.row);
                return false;
            }
            const Phrase &p = rows[t.row];
            const bool expanded = tab->phrases()->index(t.row).data(PhraseListModel::ExpandedRole).toBool();
            const QString want = expanded ? p.content() : PhraseListModel::flattened(p.content());
            if (t.text != want) {
                qWarning("tile %s shows \"%s\", not \"%s\"", qPrintable(t.id), qPrintable(t.text), qPrintable(want));
                return false;
            }
            if (t.pictures != p.images()) {
                qWarning("tile %s shows the pictures %s, not %s", qPrintable(t.id), qPrintable(t.pictures.join(u',')),
                         qPrintable(p.images().join(u',')));
                return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() { engine = quickview::makeEngine(this); }

    void init()
    {
        env = std::make_unique<TestEnv>();
        store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        groupA = awaitTask(store->addGroup(QStringLiteral("Alpha"))).id();
        groupB = awaitTask(store->addGroup(QStringLiteral("Beta"))).id();
        // Texts of one to four lines, a few with one or two pictures, in both groups; "order" in some.
        QList<Phrase> phrases;
        for (int i = 0; i < 160; ++i) {
            QString text = QStringLiteral("Phrase %1").arg(i);
            for (int line = 0; line < i % 4; ++line)
                text += QStringLiteral("\nline %1 of phrase %2 %3").arg(line).arg(i).arg(i % 3 == 0 ? "order" : "");
            QStringList images;
            if (i % 7 == 0)
                images << QStringLiteral("p%1.jpg").arg(i);
            if (i % 14 == 0)
                images << QStringLiteral("q%1.jpg").arg(i);
            phrases << Phrase(QStringLiteral("id%1").arg(i, 3, 10, QLatin1Char('0')), i % 5 == 0 ? groupB : groupA,
                              text, images);
        }
        awaitTask(store->replaceAll(store->groups(), phrases));
        dialogs = std::make_unique<ScriptedDialogs>();
        toasts = std::make_unique<ToastHub>();
        PhrasesTabState::Deps deps;
        deps.store = store.get();
        deps.dialogs = dialogs.get();
        deps.toasts = toasts.get();
        tab = std::make_unique<PhrasesTabState>(deps);
        quickview::Shown shown = quickview::showPage(
            engine, QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrases/PhrasesTab.qml"), {{QStringLiteral("tab"), QVariant::fromValue<QObject *>(tab.get())}});
        window = std::move(shown.window);
        page = std::move(shown.page);
        QVERIFY2(shown.error.isEmpty(), qPrintable(shown.error));
        settle();
    }

    void cleanup()
    {
        page.reset();
        window.reset();
        tab.reset();
        store.reset();
        env.reset();
    }

    void tilesFollowSearchesScrollingAndChanges()
    {
        int count = 0;
        QVERIFY(tilesMatchRows(&count));
        QVERIFY(count >= 3);
        auto *list = qobject_cast<QQuickItem *>(find(window->contentItem(), QStringLiteral("phrase-list")));
        QVERIFY(list);

        // Typing and erasing a search, then its end: each step shows its own rows from the top.
        for (const QString &query : {QStringLiteral("o"), QStringLiteral("or"), QStringLiteral("order"),
                                     QStringLiteral("ord"), QStringLiteral("1"), QString()}) {
            tab->setQuery(query);
            settle();
            QVERIFY2(tilesMatchRows(), qPrintable(query));
            QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        }

        // Scrolling down and back up gives items to other rows.
        for (const qreal y : {900.0, 2500.0, 400.0, 0.0}) {
            list->setProperty("contentY", y);
            settle();
            QVERIFY(tilesMatchRows());
        }

        // Another group, expanding a tile, a search after scrolling, and an edit in place.
        tab->tapGroup(groupB);
        settle();
        QVERIFY(tilesMatchRows());
        const QString first = tab->shown().first().id();
        tab->toggleExpanded(first);
        settle();
        QVERIFY(tilesMatchRows());
        list->setProperty("contentY", 600.0);
        settle();
        tab->setQuery(QStringLiteral("line"));
        settle();
        QVERIFY(tilesMatchRows());
        PhraseChanges edit;
        edit.content = QStringLiteral("Edited\ntext");
        awaitTask(store->updatePhrase(tab->shown().first().id(), edit));
        settle();
        QVERIFY(tilesMatchRows());
        awaitTask(store->deletePhrase(tab->shown().at(1).id()));
        settle();
        QVERIFY(tilesMatchRows());
    }

    // A tile handed a row reports at once the height it keeps once the window has laid it out:
    // the list reads the heights of the tiles it has just made to know whether more fit, so a
    // height that comes a polish later makes it fill the list with tiles nobody sees.
    void tileHeightIsRightAtOnce()
    {
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrases/PhraseTile.qml")));
        std::unique_ptr<QQuickItem> tile(qobject_cast<QQuickItem *>(component.create()));
        QVERIFY2(tile, qPrintable(component.errorString()));
        tile->setParentItem(window->contentItem());
        tile->setWidth(300);
        const QString longText = QStringLiteral("many words to wrap ").repeated(12);
        const auto row = [](const QString &text, const QString &group) {
            return QVariantMap{{QStringLiteral("phraseId"), QStringLiteral("p1")},
                               {QStringLiteral("content"), text},
                               {QStringLiteral("flat"), text},
                               {QStringLiteral("groupLabel"), group}};
        };
        // One line (centred), four lines, four lines with its group, one line with its group, and
        // one line alone again: each changes the height.
        const QList<QVariantMap> rows{row(QStringLiteral("short"), QString()), row(longText, QString()),
                                      row(longText, QStringLiteral("Alpha / Beta")),
                                      row(QStringLiteral("short"), QStringLiteral("Alpha")),
                                      row(QStringLiteral("short"), QString())};
        qreal before = -1;
        for (const QVariantMap &r : rows) {
            tile->setProperty("rowData", r);
            const qreal atOnce = tile->height();
            settle();
            QCOMPARE(atOnce, tile->height());
            QVERIFY2(!qFuzzyCompare(atOnce, before), qPrintable(r.value(QStringLiteral("content")).toString()));
            before = atOnce;
        }
    }

    // The sidebar makes the group rows in sight and the selected one, not one a group; its two
    // buttons stand at its foot while the groups leave room for them.
    void sidebarMakesTheRowsInSight()
    {
        auto *sidebar = find(window->contentItem(), QStringLiteral("group-sidebar"));
        auto *manage = find(window->contentItem(), QStringLiteral("group-manage"));
        QVERIFY(sidebar && manage);
        QCOMPARE(qRound(manage->mapToItem(sidebar, QPointF(0, manage->height())).y()), qRound(sidebar->height()));

        QString last;
        for (int i = 0; i < 80; ++i)
            last = awaitTask(store->addGroup(QStringLiteral("Group %1").arg(i))).id();
        tab->tapGroup(last);
        settle();
        const auto madeRows = [&] {
            int made = 0;
            QList<QQuickItem *> todo{sidebar};
            while (!todo.isEmpty()) {
                QQuickItem *item = todo.takeFirst();
                todo << item->childItems();
                const QString name = item->objectName();
                made += name.startsWith(QLatin1String("group-")) && name != QLatin1String("group-add")
                        && name != QLatin1String("group-manage") && name != QLatin1String("group-sidebar");
            }
            return made;
        };
        QVERIFY(find(sidebar, QStringLiteral("group-") + last));
        QVERIFY2(madeRows() < 40, qPrintable(QString::number(madeRows())));
    }
};

QTEST_MAIN(TestPhrasesTabView)
#include "tst_phrases_tab_view.moc"
