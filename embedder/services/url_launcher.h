#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

// Opens addresses (web pages, mailto:) with the user's default application.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    virtual QCoro::Task<bool> canLaunch(QUrl url) = 0;
    virtual QCoro::Task<bool> launch(QUrl url) = 0;
};
