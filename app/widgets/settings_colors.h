#pragma once

#include "widgets/nav_icons.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

// The colours of the settings pages for the current appearance (they follow the theme's light or
// dark mode): the page background, the fill of a grouped box, the divider between its rows, the
// secondary texts and the trailing chevron. QML singleton "SettingsColors".
class SettingsColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor box READ box NOTIFY changed)
    Q_PROPERTY(QColor divider READ divider NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor chevron READ chevron NOTIFY changed)
public:
    explicit SettingsColors(QObject *parent = nullptr);

    enum class Role { background, box, divider, secondary, chevron };
    static QColor color(Role role, bool dark);

    QColor background() const { return color(Role::background, dark()); }
    QColor box() const { return color(Role::box, dark()); }
    QColor divider() const { return color(Role::divider, dark()); }
    QColor secondary() const { return color(Role::secondary, dark()); }
    QColor chevron() const { return color(Role::chevron, dark()); }

    // The number of a badge colour by its name ("blue", "teal", ...), for SettingsIconBadge.
    Q_INVOKABLE static int badge(const QString &name);

Q_SIGNALS:
    void changed();

private:
    static bool dark();
};
