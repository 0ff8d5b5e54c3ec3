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

        // A phrase that is only an attachment still has something to show: its title.
        PhraseChanges text;
        text.content = QString();
        text.attachments = QList<PhraseAttachment>{
            PhraseAttachment(QStringLiteral("att_1_0.pdf"), AttachmentKind::file, QStringLiteral("Plan.pdf"), 3)};
        awaitTask(store->updatePhrase(one.id(), text));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 2);
        QCOMPARE(model.index(2).data(PhraseListModel::ContentRole).toString(), QString());
        QCOMPARE(model.index(2).data(PhraseListModel::AttachmentsRole).toStringList(), QStringList{"Plan.pdf"});
        QCOMPARE(model.index(1).data(PhraseListModel::AttachmentsRole).toStringList(), QStringList());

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

    // Rows are found by id through an index the model keeps; after every kind of row change it
    // must name the rows as they stand, or an edit or a tick lands on another row.
    void rowsAreFoundByIdAfterEveryRowChange()
    {
        const Phrase one = add(a, QStringLiteral("one"));
        const Phrase two = add(a, QStringLiteral("two"));
        PhraseListModel model(store.get());
        model.setView({.groupId = a.id()});
        const auto agrees = [&](const QString &gone = {}) {
            const QStringList listed = ids(model);
            for (int r = 0; r < listed.size(); ++r) {
                if (model.rowOf(listed[r]) != r)
                    return false;
            }
            return gone.isEmpty() || model.rowOf(gone) == -1;
        };
        QCOMPARE(model.rowOf(one.id()), 1);  // builds the index

        const Phrase three = add(a, QStringLiteral("three"));  // inserted at the top
        QVERIFY(agrees());
        awaitTask(store->reorderPhrases(a.id(), 2, 0));  // moved
        QCOMPARE(ids(model), QStringList({one.id(), three.id(), two.id()}));
        QVERIFY(agrees());
        // An edit after the move changes its own row.
        PhraseChanges edit;
        edit.content = QStringLiteral("two, edited");
        awaitTask(store->updatePhrase(two.id(), edit));
        QCOMPARE(model.index(2).data(PhraseListModel::ContentRole).toString(), QStringLiteral("two, edited"));
        QCOMPARE(model.index(0).data(PhraseListModel::ContentRole).toString(), QStringLiteral("one"));

        awaitTask(store->deletePhrase(one.id()));  // removed
        QVERIFY(agrees(one.id()));
        model.setView({.groupId = a.id(), .query = QStringLiteral("two")});  // typing: spliced
        QVERIFY(agrees(three.id()));
        model.setView({.groupId = b.id()});  // another group: reset
        QVERIFY(agrees(two.id()));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setChecked({two.id()});
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPhraseListModel)
#include "tst_phrase_list_model.moc"
