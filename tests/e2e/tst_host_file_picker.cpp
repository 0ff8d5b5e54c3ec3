// The file dialogs without a desktop portal: Qt Quick's own dialog in a window of its own.

#include "host/main_host_window.h"
#include "host/services/host_file_picker.h"

#include "support/await.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>

namespace {
// Once the dialog window is up, hands its dialog object to act().
void whenDialogShown(const char *dialogName, std::function<void(QWindow *, QObject *)> act)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, dialogName, act]() {
        for (QWindow *w : QGuiApplication::topLevelWindows()) {
            if (w->objectName() == QLatin1String("file-picker-window") && w->isExposed()) {
                if (QObject *dialog = w->findChild<QObject *>(QLatin1String(dialogName))) {
                    if (dialog->property("visible").toBool()) {
                        poll->deleteLater();
                        poll->stop();
                        act(w, dialog);
                        return;
                    }
                }
            }
        }
    });
    poll->start(50);
}
}  // namespace

class HostFilePickerTest : public QObject {
    Q_OBJECT
private slots:
    void chosenFileComesBack()
    {
        TestEnv env;
        const QString path = env.root() + "/photo.png";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        MainHostWindow window;
        HostFilePicker picker(&window);

        QStringList filters;
        QString title;
        whenDialogShown("file-dialog", [&](QWindow *w, QObject *dialog) {
            filters = dialog->property("nameFilters").toStringList();
            title = w->title();
            // Choose the file in Qt Quick's own dialog, as a click in its list would.
            QObject *impl = nullptr;
            for (QObject *o : w->findChildren<QObject *>()) {
                if (o->inherits("QQuickFileDialogImpl"))
                    impl = o;
            }
            if (!impl) {
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            impl->setProperty("currentFolder", QUrl::fromLocalFile(env.root()));
            impl->setProperty("selectedFile", QUrl::fromLocalFile(path));
            QMetaObject::invokeMethod(impl, "accept");
        });
        const QStringList chosen =
            awaitTask(picker.openFiles({FileTypeGroup{"Pictures", {"png", "jpg"}, {}, {}}}, false), 20000);
        QCOMPARE(chosen, QStringList{path});
        QCOMPARE(filters, QStringList{"Pictures (*.png *.PNG *.jpg *.JPG)"});
        QCOMPARE(title, QStringLiteral("Choose a file"));
    }

    void closingTheWindowCancels()
    {
        TestEnv env;
        MainHostWindow window;
        HostFilePicker picker(&window);
        whenDialogShown("folder-dialog", [](QWindow *w, QObject *) { w->close(); });
        QCOMPARE(awaitTask(picker.pickDirectory(), 20000), std::optional<QString>());
        whenDialogShown("file-dialog", [](QWindow *, QObject *dialog) { QMetaObject::invokeMethod(dialog, "reject"); });
        QCOMPARE(awaitTask(picker.saveFile("export.zip", {}), 20000), std::optional<QString>());
    }
};

QTEST_MAIN(HostFilePickerTest)
#include "tst_host_file_picker.moc"
