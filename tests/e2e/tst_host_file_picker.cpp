// The file dialogs without a desktop portal: our own dialog in a window of its own, shown with
// the app's look, answering with one file, several, a folder, a save path or nothing, and starting
// where the last files came from, in this run and the next.

#include "host/main_host_window.h"
#include "host/services/file_dialog_state.h"
#include "host/services/host_file_picker.h"
#include "theme.h"

#include "e2e/object_names.h"
#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

extern void qml_register_types_Quipstow();

namespace {
// Once the dialog window is up, hands it and its state to act().
void whenDialogShown(std::function<void(QQuickWindow *, FileDialogState *)> act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act]() {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            auto *window = qobject_cast<QQuickWindow *>(w);
            auto *state = window ? qobject_cast<FileDialogState *>(window->property("dialog").value<QObject *>()) : nullptr;
            if (w->objectName() == ui::filePickerWindow && w->isExposed() && state) {
                poll->stop();
                poll->deleteLater();
                act(window, state);
                return;
            }
        }
    });
    poll->start(50);
}

// Real pointer and key events through the X server; the window handles them once the event loop
// runs again.
bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// A real click at the centre of a shown item of the window.
bool pointerClick(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = nullptr;
    if (!QTest::qWaitFor([&] { return (item = findItem(window->contentItem(), name)) != nullptr; }, 5000))
        return false;
    const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}
}  // namespace

class HostFilePickerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qml_register_types_Quipstow();
    }

    void chosenFilesComeBackAndTheFolderIsKept()
    {
        TestEnv env;
        const QString folder = env.root() + "/shots";
        for (const char *name : {"a.png", "b.jpg", "c.txt"})
            touch(folder + "/" + name);
        MainHostWindow window;
        HostFilePicker picker(&window);
        const QList<FileTypeGroup> pictures{FileTypeGroup{"Pictures", {"png", "jpg"}, {}, {}}};

        QString title;
        QStringList filters;
        bool themed = false;
        whenDialogShown([&](QQuickWindow *w, FileDialogState *state) {
            title = w->title();
            filters = state->filterLabels();
            themed = w->color() == Theme::instance()->pageBackground();
            state->enterPath(folder + "/a.png");
        });
        QCOMPARE(awaitTask(picker.openFiles(pictures, false), 20000), QStringList{folder + "/a.png"});
        QCOMPARE(title, QStringLiteral("Choose a file"));
        QCOMPARE(filters, QStringList{"Pictures"});
        QVERIFY(themed);

        // The next dialog starts where the last file came from; several are chosen at once.
        QString startedIn;
        whenDialogShown([&](QQuickWindow *, FileDialogState *state) {
            startedIn = state->folder();
            state->click(0);
            state->click(1, Qt::ControlModifier);
            state->accept();
        });
        QCOMPARE(awaitTask(picker.openFiles(pictures, true), 20000),
                 QStringList({folder + "/a.png", folder + "/b.jpg"}));
        QCOMPARE(startedIn, folder);
    }

    // A folder reached by typing its path and chosen with a click; the choice is kept for the next
    // run, and a kept folder that is gone gives way to the usual start.
    void folderIsChosenAndKeptForTheNextRun()
    {
        TestEnv env;
        const QString root = env.root() + "/work";
        QVERIFY(QDir().mkpath(root + "/Reports"));
        QVERIFY(QDir().mkpath(root + "/Archive"));
        touch(root + "/notes.txt");
        MainHostWindow window;
        {
            HostFilePicker picker(&window);
            bool typed = false;
            bool shownFoldersOnly = false;
            whenDialogShown([&](QQuickWindow *w, FileDialogState *state) {
                w->requestActivate();
                QTest::qWaitFor([w] { return w->isActive(); }, 5000);
                typed = xdotool({"key", "ctrl+l"}) && xdotool({"type", "--delay", "20", root})
                    && xdotool({"key", "Return"})
                    && QTest::qWaitFor([&] { return state->folder() == root; }, 10000);
                shownFoldersOnly = state->entries()->rowOf("notes.txt") < 0;
                if (pointerClick(w, ui::fileRow("Reports"))
                    && QTest::qWaitFor([&] { return state->selectedCount() == 1; }, 5000))
                    pointerClick(w, ui::fileDialogAccept);
            });
            QCOMPARE(awaitTask(picker.pickDirectory(), 30000), std::optional<QString>(root + "/Reports"));
            QVERIFY(typed);
            QVERIFY(shownFoldersOnly);
        }

        // A new picker, as in the next run, starts in the folder chosen.
        const auto startsIn = [&window]() {
            HostFilePicker picker(&window);
            QString folder;
            whenDialogShown([&folder](QQuickWindow *, FileDialogState *state) {
                folder = state->folder();
                state->cancel();
            });
            awaitTask(picker.openFiles({}, false), 20000);
            return folder;
        };
        QCOMPARE(startsIn(), root + "/Reports");
        QVERIFY(QDir(root + "/Reports").removeRecursively());
        QCOMPARE(startsIn(), FileDialogState::defaultFolder({}, FileDialogState::Mode::openOne));
    }

    void closingTheWindowCancels()
    {
        TestEnv env;
        MainHostWindow window;
        HostFilePicker picker(&window);
        whenDialogShown([](QQuickWindow *w, FileDialogState *) { w->close(); });
        QCOMPARE(awaitTask(picker.pickDirectory(), 20000), std::optional<QString>());
        whenDialogShown([](QQuickWindow *, FileDialogState *state) {
            QCOMPARE(state->fileName(), QStringLiteral("export.zip"));
            state->cancel();
        });
        QCOMPARE(awaitTask(picker.saveFile("export.zip", {}), 20000), std::optional<QString>());
    }
};

QTEST_MAIN(HostFilePickerTest)
#include "tst_host_file_picker.moc"
