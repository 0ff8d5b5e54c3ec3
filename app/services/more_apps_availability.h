#pragma once

#include "foundation/phrase_storage.h"
#include "foundation/timing.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// Whether the maker's page of recommended apps answers, probed with a short HEAD request and
// remembered for 24 hours per address in "more_apps_availability_v1.json". The Settings tab shows
// its entry only when ready(moreAppsUri()) is true.
class MoreAppsAvailability : public QObject {
    Q_OBJECT
public:
    using Probe = std::function<QCoro::Task<bool>(QUrl)>;

    // The program's: "more_apps_availability_v1.json", the system clock and head().
    static std::unique_ptr<MoreAppsAvailability> createDefault(QObject *parent = nullptr);
    MoreAppsAvailability(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<Clock> clock, Probe probe,
                         QObject *parent = nullptr);

    // True when the page answered 200; cached for 24 hours; concurrent callers for one address
    // share one probe. Never fails.
    QCoro::Task<bool> ready(QUrl address);

    // HEAD with the platform's trust, redirects not followed, 3 seconds in all: status 200 → true;
    // anything else, a failure or a time-out → false.
    static QCoro::Task<bool> head(QUrl address);
    // The page's address for the current language (a build setting), with "from" and "lang".
    static QUrl moreAppsUri();

    static constexpr qint64 kCacheMs = 86'400'000;
    static constexpr int kProbeTimeoutMs = 3000;

private:
    struct Result {
        qint64 checked;
        bool ready;
    };
    QCoro::Task<> load();
    QCoro::Task<bool> check(QUrl address);
    QCoro::Task<> runCheck(QUrl address, std::shared_ptr<QPromise<bool>> done);

    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<Clock> m_clock;
    Probe m_probe;
    QHash<QString, Result> m_results;
    QHash<QString, QFuture<bool>> m_inflight;
    std::optional<QFuture<void>> m_loading;
};
