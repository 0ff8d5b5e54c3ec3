#pragma once

// True when QUIPSTOW_CHANNEL_TRACE=1 in a test build: every channel call and reply is then printed
// as one JSON line on stderr (for end-to-end checks). The trace holds everything that crosses the
// channels, clipboard texts included, so a release build never prints it, whatever its environment.
bool channelTraceEnabled();
