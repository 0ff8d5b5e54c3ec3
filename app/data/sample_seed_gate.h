#pragma once

#include "foundation/phrase_storage.h"

#include <qcoro/qcorotask.h>

#include <memory>

// The marker "sample_seed_blocked.json" that keeps first-run samples from being seeded: blocked
// after a local wipe, released by the sync engine once the user signed in and synchronised, or
// entered as a guest. Any text that is not blank counts as blocked.
class SampleSeedGate {
public:
    // On "sample_seed_blocked.json" in the application-support folder.
    SampleSeedGate();
    explicit SampleSeedGate(std::shared_ptr<PhraseStorage> storage);

    // True when the marker holds text that is not blank; false when it is missing, blank or
    // cannot be read.
    QCoro::Task<bool> blocked();
    // Writes {"blocked":true}; a failed write reaches the caller.
    QCoro::Task<> block();
    // The same at once, into the marker file at the path (at start, before the stores open).
    // Throws StorageError.
    static void blockNow(const QString &path);
    // Writes an empty text; failures are swallowed.
    QCoro::Task<> clear();

private:
    std::shared_ptr<PhraseStorage> m_storage;
};
