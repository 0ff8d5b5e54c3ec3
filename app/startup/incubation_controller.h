#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QQmlIncubationController>

// Makes the QML objects asked for in the background (a Loader marked asynchronous, a list's rows
// ahead of sight, rows made while the page they belong to is still being made) a few milliseconds
// at a time, going back to the event loop in between: input is answered and frames are drawn
// while a page is being made. Without a controller the engine makes all of them at once.
class IncubationController final : public QObject, public QQmlIncubationController {
    Q_OBJECT
public:
    // The longest stretch spent making objects before the event loop runs again. An object is
    // never split, so one stretch can run over by the time one object takes.
    static constexpr int kSliceMs = 4;

    explicit IncubationController(QObject *parent = nullptr);

protected:
    void incubatingObjectCountChanged(int count) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer m_timer;
};
