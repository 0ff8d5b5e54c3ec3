#pragma once

#include "foundation/app_lifecycle.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include "services/prompt_navigation.h"

#include <qcoro/qcorotask.h>

#include <functional>

// The root navigation stack, reachable from outside the view tree. Pages are full-window routes
// above the home view; dialogs and sheets shown above them count as routes too (the dialog
// presenter reports them), so "the home is the current route" means nothing at all covers it.
class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY changed)
public:
    using QObject::QObject;
    ~Navigator() override = default;

    // Pushes a page (a QML file, e.g. "qrc:/qt/qml/Quipstow/screens/x/XPage.qml") with initial
    // properties. Completes when the page is gone (popped, or its frame rebuilt), with the value
    // handed to pop(), or an invalid QVariant.
    virtual QCoro::Task<QVariant> push(QString routeName, QUrl page, QVariantMap properties = {}) = 0;
    // Pops the top-most page, completing its push with result. No-op on the home.
    Q_INVOKABLE virtual void pop(QVariant result = {}) = 0;
    // Closes every dialog and pops every page: the home is shown.
    Q_INVOKABLE virtual void popToFirst() = 0;

    // Routes above the home: pages plus open dialogs and sheets.
    virtual int depth() const = 0;
    // Name of the top-most route ("/" for the home, "dialog" for a dialog or sheet).
    virtual QString currentRouteName() const = 0;
    bool isHomeCurrent() const { return depth() == 0; }

    // Dialogs and sheets register while they are shown; close() must dismiss them (without a choice).
    virtual void addModal(QObject *modal, std::function<void()> close) = 0;
    virtual void removeModal(QObject *modal) = 0;

Q_SIGNALS:
    // Any push, pop, dialog shown or dismissed.
    void changed();
};

// A function that pops the navigator's top-most page, or does nothing once the navigator is gone:
// how a pushed page's state leaves its page.
std::function<void()> popperOf(Navigator *navigator);

// Runs work after the next frame has been drawn.
class FrameScheduler : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~FrameScheduler() override = default;
    // Calls fn after the next frame, unless context is gone by then. Callbacks run in the order
    // they were registered.
    virtual void afterNextFrame(QObject *context, std::function<void()> fn) = 0;
    // Asks for a frame even when nothing changed.
    virtual void requestFrame() = 0;
};

// Navigator over the frame's StackView. The frame attaches its stack when built and it goes
// away with the frame (a language change), which also completes every pending push.
class StackNavigator final : public Navigator {
    Q_OBJECT
public:
    using Navigator::Navigator;

    // The frame's navigation host: a QML object with the functions pushPage(url, properties)
    // (returns the page item), popPage() and popToHome().
    Q_INVOKABLE void attach(QObject *frame);

    QCoro::Task<QVariant> push(QString routeName, QUrl page, QVariantMap properties = {}) override;
    void pop(QVariant result = {}) override;
    void popToFirst() override;
    int depth() const override;
    QString currentRouteName() const override;
    void addModal(QObject *modal, std::function<void()> close) override;
    void removeModal(QObject *modal) override;

    // The dialog presenter's open requests count as routes; popToFirst dismisses them.
    void setDialogSource(std::function<int()> openDialogs, std::function<void()> dismissDialogs);
    // Told of every page pushed and popped and of the end of its transition.
    void setRouteObserver(PromptNavigation *observer) { m_observer = observer; }

private:
    // The frame's stack view is moving a page in or out.
    bool stackBusy() const;
    Q_SLOT void onStackBusyChanged();
    void reportPop(QObject *route);
    QPointer<PromptNavigation> m_observer;
    QPointer<QObject> m_stack;
    QList<QPointer<QObject>> m_settling;  // routes whose transition is running
    std::function<int()> m_openDialogs;
    std::function<void()> m_dismissDialogs;
    struct Page {
        QPointer<QObject> item;
        QString name;
        std::shared_ptr<QVariant> result;
    };
    struct Modal {
        QPointer<QObject> object;
        std::function<void()> close;
    };
    void prune();

    QPointer<QObject> m_frame;
    QList<Page> m_pages;
    QList<Modal> m_modals;
};
