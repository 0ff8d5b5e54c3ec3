#pragma once

// One floating window under test: a fresh data folder, the fake native side and clipboard facade,
// fake timers, a 360 × 640 screen with a 24-pixel status bar, and the window's state.
#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "foundation/timing.h"
#include "l10n/lang.h"
#include "overlay/hoverpane/overlay_window.h"
#include "overlay/overlay_app.h"
#include "overlay/overlay_dialog_observer.h"
#include "support/await.h"
#include "support/fake_timing.h"
#include "support/overlay_fakes.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>
#include <optional>

struct OverlayHarness {
    TestEnv env;
    FakeOverlayBridge bridge;
    HoverPane pane{&bridge};
    FakeClipboardCommands clipboard;
    OverlayDialogObserver observer;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    QList<std::pair<QStringList, std::optional<QString>>> copies;
    int languageLoads = 0;
    std::unique_ptr<OverlayHomeState> home;

    OverlayHarness()
    {
        bridge.replies.insert("statusBarHeight", Value(24));
        bridge.replies.insert("trackTouch", Value(true));
    }

    OverlayHomeState::Deps deps()
    {
        OverlayHomeState::Deps d;
        d.pane = &pane;
        OverlayTransport *transport = &bridge;
        d.clipwren = [transport](QString method, Value arguments) {
            return transport->invokeMethod(QStringLiteral("clipwren"), method, arguments);
        };
        d.clipboard = &clipboard;
        auto *copied = &copies;
        d.copyToClipboard = [copied](QStringList paths, std::optional<QString> text) -> QCoro::Task<> {
            copied->append({paths, text});
            co_return;
        };
        d.observer = &observer;
        d.timers = timers;
        d.screenSize = [] { return QSizeF(360, 640); };
        d.devicePixelRatio = [] { return 1.0; };
        int *loads = &languageLoads;
        d.loadLanguage = [loads]() -> QCoro::Task<> {
            ++*loads;
            co_return;
        };
        return d;
    }

    // Makes the window and waits until it is ready.
    bool start(std::optional<OverlayHomeState::Deps> given = std::nullopt)
    {
        home = std::make_unique<OverlayHomeState>(given ? std::move(*given) : deps());
        return QTest::qWaitFor([this] { return home->ready(); }, 10000);
    }

    // Runs the events that are due now (replies, resumed waits).
    static void settle()
    {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }

    // Moves time on in small steps, running what comes due.
    void advance(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            timers->advance(std::min(10, ms - t));
            settle();
        }
    }

    // Collapses the window into the handle and forgets the calls so far.
    void collapse()
    {
        awaitTask(home->minimize());
        bridge.clear();
    }

    void writeData(const QString &name, const QByteArray &bytes) const
    {
        QDir().mkpath(env.appDataDir());
        QFile f(env.appDataDir() + "/" + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    QByteArray readData(const QString &name) const
    {
        QFile f(env.appDataDir() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The main window's library: A › B › C with a phrase in C, and D with two phrases.
    struct Seeded {
        QString a, b, c, d;
        QString inC, firstInD, secondInD;
    };
    static Seeded seed()
    {
        std::unique_ptr<PhraseStore> store = awaitTask(PhraseStore::open(createPhraseStorage(), createImageStore()));
        Seeded s;
        s.a = awaitTask(store->addGroup("A")).id();
        s.b = awaitTask(store->addGroup("B", s.a)).id();
        s.c = awaitTask(store->addGroup("C", s.b)).id();
        s.d = awaitTask(store->addGroup("D")).id();
        s.inC = awaitTask(store->addPhrase(s.c, "hello\n\n  world")).id();
        s.secondInD = awaitTask(store->addPhrase(s.d, "second")).id();
        s.firstInD = awaitTask(store->addPhrase(s.d, "first")).id();
        return s;
    }

    // A library of a kind with one group holding the named files.
    static QList<LibraryItem> seedLibrary(LibraryKind kind, const QStringList &names)
    {
        std::unique_ptr<LibraryStore> library = awaitTask(createLibraryStore(kind));
        const LibraryGroup group = awaitTask(library->addGroup("Files"));
        QList<LibraryItem> items;
        for (const QString &name : names)
            items << awaitTask(library->addFile(group.id(), name, "bytes"));
        return items;
    }
};
