// The phrase editor in the real program under Xvfb, from a fresh start: the samples, writing a
// phrase with pictures and a document through the file dialog, finding and copying it, editing
// it, leaving a draft, and deleting it. The picture folder is checked on disk at every step.
#include "e2e/object_names.h"
#include "e2e/sign_in_steps.h"
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QString xclip(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xclip"), args);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QJsonObject phrasesFile(const AppDriver &app)
{
    return QJsonDocument::fromJson(app.readDataFile("phrases.json")).object();
}

QJsonObject phraseWith(const AppDriver &app, const QString &content)
{
    for (const QJsonValue &v : phrasesFile(app).value("phrases").toArray())
        if (v.toObject().value("content").toString() == content)
            return v.toObject();
    return {};
}

QStringList names(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out << (v.isString() ? v.toString() : v.toObject().value("name").toString());
    return out;
}

}  // namespace

class TstPhraseEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<AppDriver> app;

    QStringList pictureFolder() const
    {
        QStringList list = QDir(app->appDataDir() + "/images").entryList(QDir::Files);
        list.sort();
        return list;
    }

    QString userFile(const QString &name) const { return app->root() + "/home/" + name; }

    // Opens the add menu, chooses a row and answers the file dialog with one file.
    bool addFile(const QString &row, const QString &path)
    {
        if (!app->click(ui::editAdd) || !app->waitVisible(row) || !app->click(row)) {
            return false;
        }
        QJsonObject answer;
        const bool picked = app->waitUntil(
            [&] {
                answer = app->send({{"cmd", "pickFiles"}, {"paths", QJsonArray{path}}});
                return answer.value("ok").toBool();
            },
            20000);
        if (!picked)
            qWarning("file dialog: %s", qPrintable(QJsonDocument(answer).toJson()));
        return picked;
    }

    // The navigation stack takes no input while a page slides in or out.
    bool settled()
    {
        return app->waitUntil([&] { return app->get(ui::appNavigator, "busy").toBool() == false; });
    }

    bool editorShown() { return app->waitVisible(ui::phraseEdit) && settled(); }
    bool editorGone()
    {
        return app->waitUntil([&] { return !app->visible(ui::phraseEdit); }) && settled();
    }

    // Opens the editor through the tile's "Edit" action, clicked with the real pointer.
    bool openEditorOn(const QString &id)
    {
        if (!app->pointerClick(ui::actionEdit(id)) || !editorShown())
            return false;
        // The tile under the action must not take the same click as a tap of its own (a phrase
        // with a file would open the share chooser over the editor).
        QTest::qWait(300);
        return !app->visible(ui::shareChooserPopup);
    }

    bool countIs(int n)
    {
        return app->waitUntil(
            [&] { return app->get(ui::editAttachmentCount, "text").toString() == QString("Attachments %1/9").arg(n); },
            20000);
    }

private Q_SLOTS:
    void cleanup()
    {
        if (app)
            app->stop();
        app.reset();
    }

    // After a local wipe the gate holds the samples back until the user enters as a guest.
    void theSeedGateHoldsTheSamplesUntilTheGuestEntry()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("language.txt", "zh");
        app->writeDataFile("sample_seed_blocked.json", R"({"blocked":true})");
        QVERIFY(app->start());
        QVERIFY(app->waitVisible(ui::continueAsGuest));
        QVERIFY(!QFile::exists(app->appDataDir() + "/phrases.json"));
        QVERIFY(enteredAsGuest(*app));
        QVERIFY(app->waitVisible(ui::phrase("sample-p1")));
        QCOMPARE(names(phrasesFile(*app).value("groups").toArray()),
                 (QStringList{"默认", "客户咨询", "产品介绍", "价格说明"}));
        QVERIFY(app->waitUntil([&] { return app->readDataFile("sample_seed_blocked.json").trimmed().isEmpty(); }));
    }

    // The group chosen in the editor's picker with the real pointer is where the phrase goes, for
    // a new phrase and when an existing one moves.
    void theGroupPickedWithThePointerIsWhereThePhraseGoes()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("language.txt", "en");
        app->writeDataFile("sync_state.json", R"({"guest":true})");
        QVERIFY(app->start());
        QVERIFY(app->waitVisible(ui::phrase("sample-p1")));
        QCOMPARE(app->get(ui::group("sample-g0"), "selected").toBool(), true);

        // Opens the picker, clicks the group's entry once the list stands still, and waits for
        // the list to close.
        // Opens the picker with the pointer, clicks the group's entry once the list stands still
        // and waits for the list to close.
        const auto pickGroup = [&](const QString &groupId) {
            const QString entry = ui::editGroupEntry(groupId);
            return app->pointerClick(ui::editGroup) && app->pointerClick(entry)
                && app->waitUntil([&] { return !app->visible(entry); });
        };

        // A new phrase, opened on "Default", saved into "Customer inquiries / Product info".
        QVERIFY(app->pointerClick(ui::newPhrase));
        QVERIFY(editorShown());
        QVERIFY(pickGroup("sample-g2"));
        QCOMPARE(app->get(ui::editGroup, "displayText").toString(), QString("Customer inquiries / Product info"));
        QVERIFY(app->click(ui::editText));
        QVERIFY(app->send({{"cmd", "type"}, {"text", "Our new catalogue"}}).value("ok").toBool());
        QVERIFY(app->pointerClick(ui::editSave));
        QVERIFY(editorGone());
        QJsonObject saved;
        QVERIFY(app->waitUntil([&] { return !(saved = phraseWith(*app, "Our new catalogue")).isEmpty(); }));
        QCOMPARE(saved.value("groupId").toString(), QString("sample-g2"));

        // Edited: moved to "Pricing" (a group other than its own) and saved.
        const QString id = saved.value("id").toString();
        QVERIFY(app->click(ui::searchField));
        QVERIFY(app->send({{"cmd", "type"}, {"text", "catalogue"}}).value("ok").toBool());
        QVERIFY(app->waitVisible(ui::phrase(id)));
        QVERIFY(app->pointerClick(ui::expand(id)));
        QVERIFY(openEditorOn(id));
        QCOMPARE(app->get(ui::editGroup, "displayText").toString(), QString("Customer inquiries / Product info"));
        QVERIFY(pickGroup("sample-g3"));
        QVERIFY(app->pointerClick(ui::editSave));
        QVERIFY(editorGone());
        QVERIFY(app->waitUntil(
            [&] { return phraseWith(*app, "Our new catalogue").value("groupId").toString() == "sample-g3"; }));
        QCOMPARE(phrasesFile(*app).value("phrases").toArray().size(), 2);
    }

    void writeFindCopyEditLeaveAndDeleteAPhrase()
    {
        app = std::make_unique<AppDriver>();
        app->writeDataFile("language.txt", "en");
        QDir().mkpath(userFile(""));
        QImage photo(320, 200, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(userFile("shelf.png")));
        photo.fill(Qt::darkMagenta);
        QVERIFY(photo.save(userFile("box.jpg")));
        QFile pdf(userFile("Price list.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n%%EOF\n");
        pdf.close();

        // A fresh start seeds the samples; the guest entry shows them.
        QVERIFY(app->start());
        QVERIFY(app->waitVisible(ui::continueAsGuest));
        QVERIFY(enteredAsGuest(*app));
        QVERIFY(app->waitVisible(ui::phrase("sample-p1")));
        const QJsonObject seeded = phrasesFile(*app);
        QCOMPARE(names(seeded.value("groups").toArray()),
                 (QStringList{"Default", "Customer inquiries", "Product info", "Pricing"}));
        QCOMPARE(pictureFolder(), QStringList{"sample-product.jpg"});

        // A new phrase in the selected group with two pictures and a document.
        QVERIFY(app->click(ui::newPhrase));
        QVERIFY(editorShown());
        QCOMPARE(app->get(ui::editTitle, "text").toString(), QString("New phrase"));
        QVERIFY(app->click(ui::editText));
        QVERIFY(app->send({{"cmd", "type"}, {"text", "Our spring price list"}}).value("ok").toBool());
        QVERIFY(addFile("add-media", userFile("shelf.png")));
        QVERIFY(countIs(1));
        QVERIFY(addFile("add-media", userFile("box.jpg")));
        QVERIFY(countIs(2));
        QVERIFY(addFile("add-file", userFile("Price list.pdf")));
        QVERIFY(countIs(3));
        QCOMPARE(pictureFolder().size(), 4);
        QVERIFY(app->click(ui::editSave));
        QVERIFY(editorGone());

        QJsonObject saved;
        QVERIFY(app->waitUntil([&] { return !(saved = phraseWith(*app, "Our spring price list")).isEmpty(); }));
        QCOMPARE(saved.value("groupId").toString(), QString("sample-g0"));
        const QStringList pictures = names(saved.value("images").toArray());
        QCOMPARE(pictures.size(), 2);
        QCOMPARE(names(saved.value("attachments").toArray()).size(), 1);
        QCOMPARE(saved.value("attachments").toArray().first().toObject().value("title").toString(),
                 QString("Price list.pdf"));
        const QString id = saved.value("id").toString();
        QVERIFY(app->waitVisible(ui::phrase(id)));
        // The user's own files stay where they were.
        QVERIFY(QFile::exists(userFile("shelf.png")) && QFile::exists(userFile("Price list.pdf")));

        // Search finds it; a click copies it with its pictures.
        QVERIFY(app->click(ui::searchField));
        QVERIFY(app->send({{"cmd", "type"}, {"text", "spring"}}).value("ok").toBool());
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::phrase("sample-p1")); }));
        QVERIFY(app->visible(ui::phrase(id)));
        // A phrase with a document is sent through the chooser; "Copy files" copies its files.
        QVERIFY(app->click(ui::phrase(id)));
        QVERIFY(app->waitVisible(ui::shareActionCopy));
        QTest::qWait(500);  // the chooser slides in
        QVERIFY(app->click(ui::shareActionCopy));
        QString uris;
        const bool copied = app->waitUntil([&] {
            uris = xclip({"-selection", "clipboard", "-o", "-t", "text/uri-list"});
            return uris.contains("Price%20list.pdf") || uris.contains("Price list.pdf");
        });
        QVERIFY2(copied, qPrintable(uris + xclip({"-selection", "clipboard", "-o", "-t", "TARGETS"})));
        QCOMPARE(uris.split('\n', Qt::SkipEmptyParts).size(), 3);
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::shareChooserPopup); }));
        QVERIFY(app->click(ui::searchField));
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Ctrl+A"}}).value("ok").toBool());
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Backspace"}}).value("ok").toBool());
        QVERIFY(app->waitVisible(ui::phrase("sample-p1")));

        // Edit: new text, one picture fewer. The dropped picture leaves the disk.
        QVERIFY(app->click(ui::expand(id)));
        QVERIFY(openEditorOn(id));
        QCOMPARE(app->get(ui::editTitle, "text").toString(), QString("Edit phrase"));
        QCOMPARE(app->get(ui::editText, "text").toString(), QString("Our spring price list"));
        QVERIFY(app->click(ui::editText));
        QVERIFY(app->send({{"cmd", "key"}, {"key", "Ctrl+A"}}).value("ok").toBool());
        QVERIFY(app->send({{"cmd", "type"}, {"text", "Our summer price list"}}).value("ok").toBool());
        QVERIFY(app->click(ui::remove(pictures[0])));
        QVERIFY(countIs(2));
        QVERIFY(QFile::exists(app->appDataDir() + "/images/" + pictures[0]));  // still named by the phrase
        QVERIFY(app->click(ui::editSave));
        QVERIFY(app->waitUntil([&] { return !phraseWith(*app, "Our summer price list").isEmpty(); }));
        QCOMPARE(names(phraseWith(*app, "Our summer price list").value("images").toArray()), QStringList{pictures[1]});
        QVERIFY(app->waitUntil([&] { return !pictureFolder().contains(pictures[0]); }));
        QVERIFY(pictureFolder().contains(pictures[1]));

        // A draft left without saving leaves no file behind.
        const QStringList before = pictureFolder();
        QVERIFY(editorGone());
        QVERIFY(app->click(ui::newPhrase));
        QVERIFY(editorShown());
        QVERIFY(addFile("add-media", userFile("shelf.png")));
        QVERIFY(countIs(1));
        QCOMPARE(pictureFolder().size(), before.size() + 1);
        QVERIFY(app->click(ui::editBack));
        QVERIFY(editorGone());
        QVERIFY2(
            app->waitUntil([&] { return pictureFolder() == before; }),
            qPrintable(before.join(",") + " / " + pictureFolder().join(",") + "\n" + app->standardError().right(3000)));
        QCOMPARE(phrasesFile(*app).value("phrases").toArray().size(), 2);

        // Delete, after the confirmation: the phrase and its files go.
        QVERIFY(openEditorOn(id));
        QVERIFY(app->click(ui::editDelete));
        QVERIFY(app->waitVisible(ui::dialogOk));
        QVERIFY(app->click(ui::dialogOk));
        QVERIFY(app->waitUntil([&] { return phraseWith(*app, "Our summer price list").isEmpty(); }));
        QVERIFY(app->waitUntil([&] { return pictureFolder() == QStringList{"sample-product.jpg"}; }));
        QVERIFY(app->waitUntil([&] { return !app->visible(ui::phrase(id)); }));
        QVERIFY(app->visible(ui::phrase("sample-p1")));
    }
};

QTEST_MAIN(TstPhraseEditor)
#include "tst_phrase_editor_e2e.moc"
