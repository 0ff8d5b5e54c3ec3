#pragma once

#include "widgets/navigator.h"

#include <QList>
#include <QPointer>

#include <memory>

// One route pushed on the FakeNavigator, open until popped.
class FakeRoute : public QObject {
    Q_OBJECT
public:
    QString name;
    QVariant result;
Q_SIGNALS:
    void closed();
};

// A navigation stack without views. Each push stays open until the test pops it.
class FakeNavigator final : public Navigator {
    Q_OBJECT
public:
    struct Pushed {
        QString routeName;
        QUrl page;
        QVariantMap properties;
    };

    using Navigator::Navigator;
    QCoro::Task<QVariant> push(QString routeName, QUrl page, QVariantMap properties = {}) override;
    void pop(QVariant result = {}) override;
    void popToFirst() override;
    int depth() const override;
    QString currentRouteName() const override;
    void addModal(QObject *modal, std::function<void()> close) override;
    void removeModal(QObject *modal) override;

    // Every push so far, oldest first (popped ones included).
    QList<Pushed> pushes;
    int popToFirstCalls = 0;

private:
    QList<std::shared_ptr<FakeRoute>> m_open;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_modals;
};

// After-frame callbacks that run when the test draws a frame.
class ManualFrames final : public FrameScheduler {
    Q_OBJECT
public:
    using FrameScheduler::FrameScheduler;
    void afterNextFrame(QObject *context, std::function<void()> fn) override;
    void requestFrame() override { ++frameRequests; }
    // Runs the callbacks registered before this call.
    void drawFrame();
    int pendingCount() const { return int(m_pending.size()); }
    int frameRequests = 0;

private:
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_pending;
};

// A life cycle the test moves by hand.
class FakeLifecycle final : public AppLifecycle {
    Q_OBJECT
public:
    using AppLifecycle::AppLifecycle;
    State state() const override { return m_state; }
    void setState(State s);

private:
    State m_state = State::unknown;
};
