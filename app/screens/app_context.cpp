/*
 * Keeps the current context in one process-wide pointer; each new context remembers the one before
 * it, so contexts nest like a stack.
 */
#include "screens/app_context.h"

#include "foundation/timing.h"
#include "sync/sync_service.h"
#include "widgets/navigator.h"

#include <QFile>

namespace {
AppContext *g_current = nullptr;
}

AppContext::AppContext(QObject *parent) : QObject(parent), m_previous(g_current) { g_current = this; }

AppContext::~AppContext()
{
    // With A made before B, destroying B makes A current again, while destroying a context that is
    // not current leaves the pointer alone.
    if (g_current == this)
        g_current = m_previous;
}

AppContext *AppContext::current() { return g_current; }

bool AppContext::hasQml(const QString &relativePath) const
{
    return QFile::exists(QStringLiteral(":/qt/qml/Quipstow/") + relativePath);
}

void AppContext::setSyncService(SyncService *s)
{
    // Setting the same service again emits nothing.
    if (m_syncService == s)
        return;
    m_syncService = s;
    emit syncServiceChanged();
}

std::shared_ptr<Clock> AppContext::clock() const { return m_clock ? m_clock : Clock::system(); }
std::shared_ptr<TimerFactory> AppContext::timers() const { return m_timers ? m_timers : TimerFactory::system(); }

QObject *AppContext::navigatorObject() const { return m_navigator; }
QObject *AppContext::syncServiceObject() const { return m_syncService; }
