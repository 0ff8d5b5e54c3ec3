/*
 * Creates one frame's dialog presenter and toast hub, registers them with the application context
 * if there is one, and withdraws them on destruction.
 */
#include "widgets/frame_overlays.h"

#include "screens/app_context.h"

FrameOverlaySeams::FrameOverlaySeams(QObject *parent)
    : QObject(parent), m_dialogs(new QmlDialogs(this)),
      m_toasts(new ToastHub(AppContext::current() ? AppContext::current()->timers() : TimerFactory::system(), this))
{
    if (auto *ctx = AppContext::current()) {
        ctx->setDialogs(m_dialogs);
        ctx->setToasts(m_toasts);
    }
}

FrameOverlaySeams::~FrameOverlaySeams()
{
    if (auto *ctx = AppContext::current()) {
        // Another frame may have registered its own by now, so only this frame's are cleared.
        if (ctx->dialogs() == m_dialogs)
            ctx->setDialogs(nullptr);
        if (ctx->toasts() == m_toasts)
            ctx->setToasts(nullptr);
    }
    m_dialogs->dismissAll();
}
