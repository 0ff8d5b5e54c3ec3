#include "account/remote_sign_in_config.h"

namespace {
RemoteSignInConfigService *g_instance = nullptr;
}

void RemoteSignInConfigService::activateProduction()
{
    if (!g_instance)
        g_instance = new RemoteSignInConfigService;
}

RemoteSignInConfigService *RemoteSignInConfigService::instance() { return g_instance; }
