#pragma once

#include <QObject>

// The application's life cycle as the screens and the sync engine see it.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { unknown, resumed, inactive, hidden, paused };
    Q_ENUM(State)

    using QObject::QObject;
    ~AppLifecycle() override = default;
    virtual State state() const = 0;

Q_SIGNALS:
    void stateChanged(AppLifecycle::State state);
    // The user came back to the program: once per real return, never at start-up.
    void resumed();
};
