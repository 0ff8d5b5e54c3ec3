#pragma once

#include "foundation/timing.h"

#include <QObject>
#include <QString>

#include <memory>

// Transient messages at the bottom of the window. One message at a time: a new one replaces the
// one shown. Each screen passes its own duration.
class Toasts {
public:
    virtual ~Toasts() = default;
    virtual void show(const QString &text, int milliseconds) = 0;
};

// The toast state of the window; ToastHost.qml shows it.
class ToastHub : public QObject, public Toasts {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
public:
    explicit ToastHub(std::shared_ptr<TimerFactory> timers = TimerFactory::system(), QObject *parent = nullptr);

    void show(const QString &text, int milliseconds) override;
    Q_INVOKABLE void showText(const QString &text, int milliseconds) { show(text, milliseconds); }
    Q_INVOKABLE void hide();

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }
    int serial() const { return m_serial; }  // grows with every message, so the view can re-animate

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TimerFactory> m_timers;
    std::unique_ptr<OneShotTimer> m_timer;
    QString m_text;
    bool m_shown = false;
    int m_serial = 0;
};
