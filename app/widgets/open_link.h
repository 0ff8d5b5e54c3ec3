#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

class UrlLauncher;

// Hands a web address to the browser: only a valid https address is opened. True when the
// launcher reports it opened; false for any other address, without a launcher, when the launcher
// says no, or when it fails.
QCoro::Task<bool> openSecureLink(UrlLauncher *launcher, QUrl address);
