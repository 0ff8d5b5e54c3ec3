#include "account/remote_sign_in_config.h"

void RemoteSignInConfigService::start() {}
