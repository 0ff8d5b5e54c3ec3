#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

// Where the other editions of the program are downloaded (build settings): the maker's download
// page, which is also the address shown, copied and shared, and the two store listings. An
// address is handed to the browser or store only when it passes trusted().
class PlatformDownloads {
public:
    static QUrl website();
    static QUrl googlePlay();
    static QUrl appStore();
    // The hosts of the three addresses above.
    static QSet<QString> trustedHosts();

    // https, no user name or password, port 443 (also when none is written), and a host that is
    // exactly one of the trusted hosts (no subdomain).
    static bool trusted(const QUrl &address);
    static bool trusted(const QUrl &address, const QSet<QString> &hosts);
};

// The address of the terms of use (a build setting), or an empty address when there is none yet.
QUrl effectiveTermsUrl();
// The privacy policy: the service's base address followed by "/privacy".
QUrl privacyPolicyUrl();
