/*
 * Draws text lines into an offscreen picture, a few per timer tick, then drops the picture: what
 * counts is that the glyphs get rendered. New lines or a change of the active flag go through
 * schedule(), which starts or stops the timer; each tick runs one step() and schedules the next.
 * m_drawn is the index of the next line to draw.
 */
#include "widgets/line_warm_up.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPainter>
#include <QTimerEvent>

namespace {

// Wide enough for a line as a window shows it: the glyphs past the picture's edge are rendered
// too, but a narrower picture would not save the time.
constexpr int kCanvasWidth = 1280;

}  // namespace

LineWarmUp::LineWarmUp(QObject *parent) : QObject(parent) {}

void LineWarmUp::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    Q_EMIT fontChanged();
}

void LineWarmUp::setLines(const QStringList &lines)
{
    if (lines == m_lines)
        return;
    m_lines = lines;
    // With 10 lines drawn and a new list of 4, the count falls to 4, so lines added later are
    // still drawn.
    if (m_drawn > m_lines.size()) {
        m_drawn = int(m_lines.size());
        Q_EMIT drawnChanged();
    }
    Q_EMIT linesChanged();
    schedule();
}

void LineWarmUp::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    schedule();
}

void LineWarmUp::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    Q_EMIT intervalChanged();
    if (m_timer.isActive())
        m_timer.start(m_interval, this);
}

void LineWarmUp::setStepMs(int ms)
{
    if (ms == m_stepMs)
        return;
    m_stepMs = ms;
    Q_EMIT stepMsChanged();
}

void LineWarmUp::schedule()
{
    if (m_active && m_drawn < m_lines.size()) {
        if (!m_timer.isActive())
            m_timer.start(m_interval, this);
    } else {
        m_timer.stop();
        m_canvas = QImage();  // kept only while there is more to draw
    }
}

void LineWarmUp::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    // Stopped first so that schedule() starts a full interval after the drawing, however long it
    // took.
    m_timer.stop();
    step();
    schedule();
    Q_EMIT stepped();
}

void LineWarmUp::step()
{
    const QFontMetrics metrics(m_font);
    if (m_canvas.isNull())
        m_canvas = QImage(kCanvasWidth, metrics.height() + 2, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&m_canvas);
    painter.setFont(m_font);
    QElapsedTimer clock;
    clock.start();
    const int before = m_drawn;
    // Draws one line before looking at the clock, so even a zero budget makes progress. The index
    // is valid because schedule() keeps the timer only while lines remain.
    do {
        painter.drawText(QPointF(0, metrics.ascent() + 1), m_lines[m_drawn]);
        ++m_drawn;
    } while (m_drawn < m_lines.size() && clock.elapsed() < m_stepMs);
    if (m_drawn != before)
        Q_EMIT drawnChanged();
}
