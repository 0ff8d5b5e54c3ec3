// The Phrases tab's phrase list as an item model: checked by QAbstractItemModelTester while the
// store changes, rows read through their roles, and each store change reaching the view as the
// row change it is.
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "screens/phrases/phrase_list_model.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

class TestPhraseListModel : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PhraseStore> store;
    PhraseGroup a, b;

    QStringList ids(const PhraseListModel &model) const
    {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r).data(PhraseListModel::IdRole).toString();
        return out;
    }
    Phrase add(const PhraseGroup &g, const QString &text, QStringList images = {})
    {
        return awaitTask(store->addPhrase(g.id(), text, {}, images));
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        a = awaitTask(store->addGroup(QStringLiteral("A")));
        b = awaitTask(store->addGroup(QStringLiteral("B")));
    }
    void cleanup()
    {
        store.reset();
        env.reset();
    }

    void rowsFollowTheStoreRowByRow()
    {
        const Phrase one = add(a, QStringLiteral("one"));
        const Phrase two =
            add(a, QStringLiteral("two\n\n  lines"), {QStringLiteral("p.jpg"), QStringLiteral("../x.jpg")});
        add(b, QStringLiteral("elsewhere"));
        PhraseListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setView({.groupId = a.id()});
        QCOMPARE(ids(model), QStringList({two.id(), one.id()}));

        // Roles: the flattened text, and picture paths from the store's checked lookup.
        const QModelIndex top = model.index(0);
        QCOMPARE(top.data(PhraseListModel::ContentRole).toString(), QStringLiteral("two\n\n  lines"));
        QCOMPARE(top.data(PhraseListModel::FlatRole).toString(), QStringLiteral("two lines"));
        QCOMPARE(top.data(PhraseListModel::ImagePathsRole).toStringList(),
                 QStringList({store->imageFile(QStringLiteral("p.jpg")), QString()}));
        QCOMPARE(top.data(PhraseListModel::GroupLabelRole).toString(), QString());
        QCOMPARE(model.roleNames().value(PhraseListModel::IdRole), QByteArray("phraseId"));

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        const Phrase three = add(a, QStringLiteral("three"));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.last().at(1).toInt(), 0);
        add(b, QStringLiteral("not listed"));
        QCOMPARE(inserted.count(), 1);

        PhraseChanges text;
        text.content = QStringLiteral("ONE");
        awaitTask(store->updatePhrase(one.id(), text));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
        QCOMPARE(model.index(2).data(PhraseListModel::ContentRole).toString(), QStringLiteral("ONE"));

        awaitTask(store->reorderPhrases(a.id(), 2, 0));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(ids(model), QStringList({one.id(), three.id(), two.id()}));

        PhraseChanges toB;
        toB.groupId = b.id();
        awaitTask(store->updatePhrase(three.id(), toB));
        awaitTask(store->deletePhrase(two.id()));
        QCOMPARE(removed.count(), 2);
        QCOMPARE(ids(model), QStringList({one.id()}));
        QCOMPARE(reset.count(), 0);

        // Deleting the group empties the list.
        awaitTask(store->deleteGroup(a.id()));
        QCOMPARE(model.rowCount(), 0);
    }

    void searchAcrossGroupsAndBatch()
    {
        const Phrase one = add(a, QStringLiteral("Alpha one"));
        const Phrase two = add(b, QStringLiteral("alpha two"));
        add(b, QStringLiteral("beta"));
        PhraseListModel model(store.get());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        model.setView({.groupId = a.id(), .query = QStringLiteral(" ALPHA"), .allGroups = true, .groupLine = true});
        QCOMPARE(ids(model), QStringList({two.id(), one.id()}));
        QCOMPARE(model.index(0).data(PhraseListModel::GroupLabelRole).toString(), QStringLiteral("B"));
        // A renamed group shows its new name on the rows.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        awaitTask(store->renameGroup(b.id(), QStringLiteral("Bee")));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(model.index(0).data(PhraseListModel::GroupLabelRole).toString(), QStringLiteral("Bee"));
        // An edit that stops matching leaves the list; one that starts matching comes in.
        PhraseChanges edit;
        edit.content = QStringLiteral("gamma");
        awaitTask(store->updatePhrase(two.id(), edit));
        QCOMPARE(ids(model), QStringList({one.id()}));
        edit.content = QStringLiteral("alpha again");
        awaitTask(store->updatePhrase(two.id(), edit));
        QCOMPARE(ids(model), QStringList({two.id(), one.id()}));

        // Batch mode lists only the ids it was started on, and shows the ticks.
        model.setView({.groupId = b.id(), .only = QSet<QString>{two.id()}});
        QCOMPARE(ids(model), QStringList({two.id()}));
        model.setChecked({two.id()});
        QVERIFY(model.index(0).data(PhraseListModel::CheckedRole).toBool());
        model.setExpanded({two.id()});
        QVERIFY(model.index(0).data(PhraseListModel::ExpandedRole).toBool());
    }
};

QTEST_GUILESS_MAIN(TestPhraseListModel)
#include "tst_phrase_list_model.moc"
