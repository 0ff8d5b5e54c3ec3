#pragma once

#include "embedder/host_context.h"

// The App as its host sees it. The host includes nothing else of the App: what else it shares with
// the App goes through the embedder (channels, platform services, timers, embedder/app_services.h).

// The App's entry point. The host calls it once on the GUI thread after it has set up its window,
// channels and platform services; it starts the App's start-up and returns at once. Everything
// the App does afterwards runs on the host's event loop.
void appMain(const HostContext &context);
