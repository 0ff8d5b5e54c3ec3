#pragma once

// The remote switches that turn sign-in methods on and off. This desktop form has no switches to
// fetch yet; the start-up makes one and starts it.
class RemoteSignInConfigService {
public:
    // Starts the first refresh; returns at once.
    void start();
};
