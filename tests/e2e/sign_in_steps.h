#pragma once

#include "e2e/object_names.h"
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QUrl>

// Agrees in the agreement dialog with the real pointer and waits until the dialog has gone: while
// it fades out its dimmed backdrop still takes the clicks meant for the page below.
inline bool agreementAccepted(AppDriver &app)
{
    return app.waitVisible(ui::agreementAgree) && app.pointerClick(ui::agreementAgree)
           && app.waitUntil([&] { return !app.visible(ui::agreementAgree); });
}

// The way in for a new user: the guest entry, the agreement, then the tabs.
inline bool enteredAsGuest(AppDriver &app)
{
    return app.pointerClick(ui::continueAsGuest) && agreementAccepted(app)
           && app.waitVisible(ui::desktopNavigation);
}

// Replaces what a field holds with the text, typed into it.
inline bool filled(AppDriver &app, const QString &field, const QString &text)
{
    return app.send({{"cmd", "focus"}, {"name", field}}).value("ok").toBool()
           && app.send({{"cmd", "key"}, {"key", "Ctrl+A"}}).value("ok").toBool()
           && app.send({{"cmd", "type"}, {"text", text}}).value("ok").toBool();
}

// Brings a control of a scrolling form into view (by giving it the focus), then clicks it with the
// real pointer, once the scrolled control has stopped moving.
inline bool pressed(AppDriver &app, const QString &name)
{
    return app.send({{"cmd", "focus"}, {"name", name}}).value("ok").toBool() && app.pointerClick(name);
}

// Signs in on the sign-in screen with an e-mail and a password, agreeing first when asked.
inline bool signedInWithPassword(AppDriver &app, const QString &email, const QString &password)
{
    if (!app.waitVisible(ui::accountSubmit) || !filled(app, ui::accountEmailField, email)
        || !filled(app, ui::accountPassword, password) || !pressed(app, ui::accountSubmit))
        return false;
    app.waitUntil([&] { return app.visible(ui::agreementAgree) || app.visible(ui::desktopNavigation); }, 20000);
    if (app.visible(ui::agreementAgree) && !agreementAccepted(app))
        return false;
    return app.waitVisible(ui::desktopNavigation, 20000);
}

// The browser the program opens is a script first on its PATH: "<root>/bin/xdg-open" notes the
// address it was given in "<root>/opened.txt" and then runs the extra shell commands, which see
// the address as "$1". Returns the environment entry that puts the script first on PATH.
inline QString openerOnPath(const AppDriver &app, const QByteArray &commands = {})
{
    const QString bin = app.root() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    QFile opener(bin + QStringLiteral("/xdg-open"));
    if (!opener.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + app.root().toUtf8() + "/opened.txt'\n" + commands);
    opener.close();
    opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    return QStringLiteral("PATH=") + bin + QLatin1Char(':') + qEnvironmentVariable("PATH");
}

// The last address the opener was given, once there is one (empty when none came).
inline QUrl openedAddress(const AppDriver &app, int timeoutMs = 20000)
{
    QString last;
    AppDriver::waitUntil(
        [&] {
            QFile f(app.root() + QStringLiteral("/opened.txt"));
            const QStringList lines =
                f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                            : QStringList();
            last = lines.isEmpty() ? QString() : lines.last();
            return !last.isEmpty();
        },
        timeoutMs);
    return QUrl(last);
}

// The flow id in the address of a browser sign-in page (".../web/page/<flow id>").
inline QString flowIdOf(const QUrl &address) { return address.path().section(QLatin1Char('/'), -1); }
