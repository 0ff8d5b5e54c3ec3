// Loads the real Phrases tab (PhrasesTab.qml) offscreen on a generated library and types into its
// search field, one key at a time. For each keystroke it reports the UI thread's time from the key
// press until the next frame is drawn (the key's handling, the list's update, layout and drawing),
// and the part of it spent handling the key. Goal: at most 16 ms (one frame) at 100k phrases.
// Usage: bench_search_typing [phrase counts...] (default 10000 100000)
#include "bench_support.h"
#include "data/phrase_document.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "foundation/file_storage.h"
#include "l10n/lang.h"
#include "library_generator.h"
#include "screens/phrases/phrases_tab.h"
#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

extern void qml_register_types_Quipstow();

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Processes events until the window has drawn a frame (or a second has passed).
void waitForFrame(QQuickWindow &window)
{
    bool swapped = false;
    QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer t;
    t.start();
    while (!swapped && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(c);
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

void bench(int count, QQmlEngine &engine)
{
    const GeneratedLibrary lib = generateLibrary(count);
    const QString folder = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("Quipstow"));
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/phrases.json"));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(encodePhraseDocument(lib.groups, lib.phrases));
    }
    std::unique_ptr<PhraseStore> store = runTask(PhraseStore::open(createPhraseStorage(), createImageStore()));

    QmlDialogs dialogs;
    ToastHub toasts;
    PhrasesTabState::Deps deps;
    deps.store = store.get();
    deps.dialogs = &dialogs;
    deps.toasts = &toasts;
    PhrasesTabState tab(deps);

    QQuickWindow window;
    window.resize(420, 820);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quipstow/screens/phrases/PhrasesTab.qml")));
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("tab"), QVariant::fromValue<QObject *>(&tab)}}));
    auto *page = qobject_cast<QQuickItem *>(object.get());
    if (!page) {
        std::fprintf(stderr, "PhrasesTab.qml: %s\n", qPrintable(component.errorString()));
        return;
    }
    page->setParentItem(window.contentItem());
    page->setSize(QSizeF(420, 820));
    window.show();
    waitForFrame(window);
    QQuickItem *field = findItem(page, QStringLiteral("search-field"));
    if (!field) {
        std::fprintf(stderr, "no search field\n");
        return;
    }
    field->forceActiveFocus();
    waitForFrame(window);

    // Words of the generated texts typed letter by letter and erased again.
    const QStringList words = {QStringLiteral("shipping"), QStringLiteral("contact"), QStringLiteral("ord")};
    std::vector<double> frame, handling;
    for (int round = 0; round < 2; ++round) {
        for (const QString &word : words) {
            QList<QPair<Qt::Key, QString>> keys;
            for (const QChar c : word)
                keys.append({Qt::Key(QChar(c).toUpper().unicode()), QString(c)});
            for (int i = 0; i < word.size(); ++i)
                keys.append({Qt::Key_Backspace, QString()});
            for (const auto &[key, text] : keys) {
                QElapsedTimer t;
                t.start();
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(&window, &press);
                QCoreApplication::sendEvent(&window, &release);
                handling.push_back(double(t.nsecsElapsed()) / 1e6);
                window.requestUpdate();
                waitForFrame(window);
                frame.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    }
    std::printf("%7d phrases: keystroke to frame median %8.2f ms (max %8.2f), handling median %8.2f ms, %zu keys\n",
                count, median(frame), *std::max_element(frame.begin(), frame.end()), median(handling), frame.size());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing on the UI thread, so a frame's whole cost is on the clock.
    qputenv("QSG_RENDER_LOOP", "basic");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8() + "/data");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8() + "/cache");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8() + "/config");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quipstow"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Lang::setCurrent(AppLang::en);

    qml_register_types_Quipstow();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10000, 100000};
    for (int count : counts)
        bench(count, engine);
    return 0;
}
