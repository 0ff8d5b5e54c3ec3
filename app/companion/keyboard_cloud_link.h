#pragma once

#include "companion/keyboard_cloud_screen.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class AppLifecycle;
class BinaryMessenger;
class LibraryRequests;
class Navigator;

// The application's home as the companion phone keyboard sees it: when the application comes back
// to the front it asks the phone side, over "quipnest/cloud-space", whether the keyboard handed
// work over, and acts on the answer. The home view itself is the main shell, shown unchanged.
//
// Only phone builds answer the channel and register the host for the application's returns; the
// desktop program makes no host at all.
//
// The answer to "consume" (no arguments) is null (nothing pending), "add:doc:<group id>" (add
// files to that document-library group; the id may be empty) or the id of a document-library
// item to send.
class KeyboardCloudLinkHostState : public QObject {
    Q_OBJECT
public:
    static inline const QString kChannel = QStringLiteral("quipnest/cloud-space");
    static inline const QString kAddPrefix = QStringLiteral("add:doc:");

    struct Deps {
        BinaryMessenger *messenger = nullptr;  // the App's end of the channels
        Navigator *navigator = nullptr;        // the application's navigation stack
        LibraryRequests *requests = nullptr;   // carries cloudAddRequest to the main shell
        // The file page's seams; its library is the document library and its item id the one
        // handed over.
        KeyboardCloudScreenState::Deps screen;
    };

    explicit KeyboardCloudLinkHostState(Deps deps, QObject *parent = nullptr);

    // Takes the hand-over each time the application returns to the front, without waiting for
    // it. A failure of that work is logged.
    void observe(AppLifecycle *lifecycle);

    // Takes one pending hand-over; a call while one is being taken returns at once. An error the
    // phone side reports ends it quietly; any other failure (no handler on the channel, a reply
    // that is not a text) is logged. Either way the host is ready for the next one afterwards.
    QCoro::Task<> consume();
    bool consuming() const { return m_consuming.isSet(); }

private:
    Deps m_deps;
    BusyFlag m_consuming;
};
