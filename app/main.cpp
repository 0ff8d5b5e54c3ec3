#include "app_main.h"

#include "foundation/detached.h"
#include "startup/app_wiring.h"
#include "startup/font_match_cache.h"
#include "startup/startup_sequence.h"

#include <QThread>

// The App's entry point: the parts are wired, then the start-up sequence runs on the event loop.
void appMain(const HostContext &context)
{
    // The fonts' fallback families asked for while the window and its views are made; only when a
    // processor has nothing else to do.
    QThread *fonts = QThread::create(font_match_cache::askForEveryFamily);
    QObject::connect(fonts, &QThread::finished, fonts, &QObject::deleteLater);
    fonts->start(QThread::IdlePriority);
    AppParts *app = wireApp(context);
    launchDetached(startApp(app), QStringLiteral("App start-up"));
}
