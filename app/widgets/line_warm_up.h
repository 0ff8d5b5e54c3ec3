#pragma once

#include <QBasicTimer>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <qqmlintegration.h>

// Draws lines of text once into a picture that is never shown, a few lines at a time while the
// window is idle, so that what a view would otherwise do the first time it shows them is done
// already: the text split into runs of one script, the fallback fonts of each run found, the
// glyphs shaped, their advances loaded and their pictures rendered. Font engines are shared by
// everything that draws in the same font, and the window's renderer draws with the same raster
// engine, so the view finds all of it cached.
//
// Each step draws lines until stepMs has passed (at least one line: a line is never split), then
// the event loop runs for interval before the next step. Drawing starts when active becomes true
// and ends after the last line; lines given while it runs are drawn after those before.
class LineWarmUp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QStringList lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int stepMs READ stepMs WRITE setStepMs NOTIFY stepMsChanged)
    Q_PROPERTY(int drawn READ drawn NOTIFY drawnChanged)
public:
    explicit LineWarmUp(QObject *parent = nullptr);

    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QStringList lines() const { return m_lines; }
    void setLines(const QStringList &lines);
    bool active() const { return m_active; }
    void setActive(bool active);
    int interval() const { return m_interval; }
    void setInterval(int ms);
    int stepMs() const { return m_stepMs; }
    void setStepMs(int ms);
    // How many of the lines have been drawn.
    int drawn() const { return m_drawn; }

Q_SIGNALS:
    void fontChanged();
    void linesChanged();
    void activeChanged();
    void intervalChanged();
    void stepMsChanged();
    void drawnChanged();
    // After each step.
    void stepped();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void schedule();
    void step();

    QFont m_font;
    QStringList m_lines;
    bool m_active = false;
    int m_interval = 10;
    int m_stepMs = 4;
    int m_drawn = 0;
    QImage m_canvas;
    QBasicTimer m_timer;
};
