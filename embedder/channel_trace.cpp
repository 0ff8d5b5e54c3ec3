/*
 * Reads the trace switch once per process; without QUIPSTOW_TEST_HOOKS the answer is fixed to
 * false.
 */
#include "embedder/channel_trace.h"

#include <QString>
#include <QtGlobal>

bool channelTraceEnabled()
{
#ifdef QUIPSTOW_TEST_HOOKS
    static const bool enabled = qEnvironmentVariable("QUIPSTOW_CHANNEL_TRACE") == QLatin1String("1");
    return enabled;
#else
    return false;
#endif
}
