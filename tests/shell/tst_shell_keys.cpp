// The window's keyboard shortcuts: where each applies and what it does.
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "l10n/lang.h"
#include "screens/phrases/phrases_tab.h"
#include "screens/shell/main_shell.h"
#include "screens/shell/shell_keys.h"
#include "support/await.h"
#include "support/fake_seams.h"
#include "support/scripted_dialogs.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QtTest>

class TstShellKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Lang::setCurrent(AppLang::en); }

    // Ctrl+1…5 name places in the bottom bar, which follows the stored icon order.
    void tabKeysFollowTheBar_data()
    {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("tab");
        QTest::newRow("default, first") << QList<int>{0, 1, 2, 3} << 0 << 0;
        QTest::newRow("default, fourth") << QList<int>{0, 1, 2, 3} << 3 << 3;
        QTest::newRow("reordered, first") << QList<int>{3, 2, 1, 0} << 0 << 3;
        QTest::newRow("reordered, second") << QList<int>{2, 0, 3, 1} << 1 << 0;
        QTest::newRow("settings is always fifth") << QList<int>{3, 2, 1, 0} << 4 << 4;
    }
    void tabKeysFollowTheBar()
    {
        QFETCH(QList<int>, order);
        QFETCH(int, position);
        QFETCH(int, tab);
        FakeNavigator navigator;
        MainShellState shell({.navigator = &navigator});
        shell.setIconOrder(order);
        shell.selectTab(position == 4 ? 0 : 4);
        ShellKeys keys({.shell = &shell, .navigator = &navigator});
        QVERIFY(keys.selectTabAt(position));
        QCOMPARE(shell.tab(), tab);
        QVERIFY(!keys.selectTabAt(5));
        QVERIFY(!keys.selectTabAt(-1));
        QCOMPARE(shell.tab(), tab);
    }

    // With a page or a dialog over the tabs, the tab, search and new-phrase keys do nothing;
    // Escape closes the page, never the page under a dialog (the dialog closes itself).
    void coveredTabsKeepStillAndEscapeClosesThePage()
    {
        FakeNavigator navigator;
        MainShellState shell({.navigator = &navigator});
        ShellKeys keys({.shell = &shell, .navigator = &navigator});
        QSignalSpy search(&shell, &MainShellState::searchRequested);
        QVERIFY(!keys.back());  // nothing to close on the home

        auto page = navigator.push(QStringLiteral("/phrase-edit"), QUrl());
        QVERIFY(!keys.selectTabAt(2));
        QVERIFY(!keys.focusSearch());
        QVERIFY(!keys.newPhrase());
        QCOMPARE(shell.tab(), 0);
        QCOMPARE(search.count(), 0);

        QObject dialog;
        navigator.addModal(&dialog, [] {});
        QVERIFY(!keys.back());
        QCOMPARE(navigator.depth(), 2);
        navigator.removeModal(&dialog);

        QVERIFY(keys.back());
        QCOMPARE(navigator.depth(), 0);
        QVERIFY(keys.selectTabAt(2));
        QCOMPARE(shell.tab(), 2);
    }

    // Ctrl+F asks the shown tab for its search field; Clipboard and Settings have none.
    void searchKeyAsksTabsWithSearchField()
    {
        FakeNavigator navigator;
        MainShellState shell({.navigator = &navigator});
        ShellKeys keys({.shell = &shell, .navigator = &navigator});
        QSignalSpy search(&shell, &MainShellState::searchRequested);
        for (int tab : {0, 1, 2, 3, 4}) {
            shell.selectTab(tab);
            QCOMPARE(keys.focusSearch(), tab <= 2);
        }
        QCOMPARE(search.count(), 3);
        QCOMPARE(search.at(2).at(0).toInt(), 2);
    }

    // Ctrl+N writes a new phrase in the selected group, from any tab; not in batch mode, and not
    // while no group exists.
    void newPhraseKeyOpensTheEditor()
    {
        TestEnv env;
        auto store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        ScriptedDialogs dialogs;
        FakeNavigator navigator;
        MainShellState shell({.navigator = &navigator});
        PhrasesTabState::Deps deps;
        deps.store = store.get();
        deps.dialogs = &dialogs;
        PhrasesTabState phrases(deps);
        ShellKeys keys({.shell = &shell, .navigator = &navigator, .phrases = &phrases});
        QSignalSpy edits(&phrases, &PhrasesTabState::editRequested);

        QVERIFY(!keys.newPhrase());  // no group yet
        const PhraseGroup group = awaitTask(store->addGroup(QStringLiteral("Work"), std::nullopt));
        QTRY_COMPARE(phrases.selectedGroupId(), group.id());
        shell.selectTab(3);
        QVERIFY(keys.newPhrase());
        QCOMPARE(edits.count(), 1);
        QCOMPARE(edits.at(0).at(0).toString(), QString());
        QCOMPARE(edits.at(0).at(1).toString(), group.id());

        phrases.startBatch();
        QVERIFY(!keys.newPhrase());
        QCOMPARE(edits.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstShellKeys)
#include "tst_shell_keys.moc"
