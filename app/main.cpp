#include "app_main.h"

#include "foundation/detached.h"
#include "startup/app_wiring.h"
#include "startup/startup_sequence.h"

// The App's entry point: the parts are wired, then the start-up sequence runs on the event loop.
void appMain(const HostContext &context)
{
    AppParts *app = wireApp(context);
    launchDetached(startApp(app), QStringLiteral("App start-up"));
}
