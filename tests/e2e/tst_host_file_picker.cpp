// The file dialogs without a desktop portal: our own dialog in a window of its own, shown with
// the app's look, answering with one file, several, a save path or nothing, and starting where
// the last files came from.

#include "host/main_host_window.h"
#include "host/services/file_dialog_state.h"
#include "host/services/host_file_picker.h"
#include "theme.h"

#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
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
            if (w->objectName() == QLatin1String("file-picker-window") && w->isExposed() && state) {
                poll->stop();
                poll->deleteLater();
                act(window, state);
                return;
            }
        }
    });
    poll->start(50);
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
