#pragma once

// The remote switches that turn sign-in methods on and off. This desktop form has no switches to
// fetch yet: activating it only creates the process-wide instance.
class RemoteSignInConfigService {
public:
    // Creates the process-wide instance and starts its first refresh; returns at once.
    static void activateProduction();
    static RemoteSignInConfigService *instance();

private:
    RemoteSignInConfigService() = default;
};
