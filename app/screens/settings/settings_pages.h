#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class Navigator;

// The view of a page of the Settings tab ("MoreSettingsPage.qml").
QUrl settingsPageUrl(const QString &file);

// Pushes a page of the Settings tab and completes when it is gone. The view gets the navigator
// (as `navigator`: its back arrow and Escape pop it) and the given properties. A state handed in
// is deleted once the page is gone (popped, or its frame rebuilt); without a navigator at once.
QCoro::Task<> showSettingsPage(Navigator *navigator, QString route, QString file, QVariantMap properties,
                               QObject *state = nullptr);
