#pragma once

#include "widgets/role_list_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class Navigator;

// One step of a way of use: its icon (an icon of the kit) and its text, in the current language.
struct UsageStep {
    QString icon;
    QString text;
    bool operator==(const UsageStep &) const = default;
};

// One way of using the program on a platform ("Use the keyboard", "Use the app", ...).
struct UsageMethod {
    QString id;
    QString name;
    QList<UsageStep> steps;
    bool operator==(const UsageMethod &) const = default;
};

// A platform of the usage guide with its ways of use, in order.
struct UsagePlatform {
    QString id;  // "iphone", "android", "linux", "mac", "windows"
    QString icon;
    QString name;
    QList<UsageMethod> methods;
    bool operator==(const UsagePlatform &) const = default;
};

// The platforms of the usage guide in the order shown: iPhone, Android (left out on iOS), this
// program on Linux, Mac and Windows.
QList<UsagePlatform> usagePlatforms(bool onIos = false);

// The help pages "How to use" and "Sending options" with their zoomed cards and pictures.
// UsageGuideScreen.qml, SendGuideScreen.qml and GuideZoomPage.qml show it.
class HelpGuidesState : public QObject {
    Q_OBJECT
    // Rows with the roles "platformId", "icon", "name", "number" and "illustration" (0 none, 1 the
    // keyboard diagram, 2 the keyboard and then the floating-window diagram).
    Q_PROPERTY(QAbstractListModel *platforms READ platforms CONSTANT)
    // The title of the sending page, with its own text per language.
    Q_PROPERTY(QString sendGuideTitle READ sendGuideTitle CONSTANT)
public:
    explicit HelpGuidesState(Navigator *navigator, QObject *parent = nullptr);

    QAbstractListModel *platforms() const { return m_platforms; }
    QString sendGuideTitle() const;

    // A platform's ways of use: rows with the roles "methodId" and "name".
    Q_INVOKABLE QAbstractListModel *methodsOf(const QString &platformId) const;
    // The steps of one way of use: rows with the roles "number", "icon" and "text".
    Q_INVOKABLE QAbstractListModel *stepsOf(const QString &platformId, const QString &methodId) const;
    // "Platform · Method", the title of a card and of its zoomed page.
    Q_INVOKABLE QString cardTitle(const QString &platformId, const QString &methodId) const;
    Q_INVOKABLE QString platformIcon(const QString &platformId) const;

    Q_INVOKABLE void openCard(const QString &platformId, const QString &methodId);
    // A sending drawing enlarged: Android's (keyboard and floating window) or iPhone's.
    Q_INVOKABLE void openSendingDrawing(const QString &label, bool android);

private:
    const UsagePlatform *platform(const QString &id) const;
    const UsageMethod *method(const QString &platformId, const QString &methodId) const;

    Navigator *m_navigator;
    QList<UsagePlatform> m_data;
    RoleListModel<UsagePlatform> *m_platforms;
    QHash<QString, QAbstractListModel *> m_methods;
    QHash<QString, QAbstractListModel *> m_steps;
};
