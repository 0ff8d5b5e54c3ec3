#pragma once

#include <QObject>
#include <QSet>

#include <functional>

// Watches the root navigation stack and tells whether a page or dialog transition is still
// running, so that prompts show only on a settled screen. The navigator reports every push and
// pop and the end of each route's transition; `changes` goes up after the next drawn frame.
class PromptNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(int changes READ changes NOTIFY changesChanged)
    Q_PROPERTY(bool transitioning READ transitioning NOTIFY changesChanged)
public:
    // Runs a function after the next drawn frame (the shell hands in its frame scheduler).
    using AfterNextFrame = std::function<void(std::function<void()>)>;

    explicit PromptNavigation(AfterNextFrame afterNextFrame = {}, QObject *parent = nullptr);
    void setAfterNextFrame(AfterNextFrame afterNextFrame);
    // Asks for one more frame (so a finished pop gets its frame even when nothing else changes).
    void setRequestFrame(std::function<void()> requestFrame) { m_requestFrame = std::move(requestFrame); }

    int changes() const { return m_changes; }
    bool transitioning() const { return !m_animating.isEmpty(); }

    // A route (page or dialog) was pushed; `animating` while its entry transition has not
    // completed. previousRoute is null for the first route or a stack reset.
    Q_INVOKABLE void didPush(QObject *route, QObject *previousRoute, bool animating);
    // A route was popped; `hasTransition` when it leaves with an exit transition.
    Q_INVOKABLE void didPop(QObject *route, QObject *previousRoute, bool hasTransition);
    // The route's push or pop transition has ended completely.
    Q_INVOKABLE void transitionFinished(QObject *route);

Q_SIGNALS:
    void changesChanged();

private:
    void track(QObject *route);
    void changed();

    AfterNextFrame m_afterNextFrame;
    std::function<void()> m_requestFrame;
    QSet<QObject *> m_animating;
    int m_changes = 0;
};
