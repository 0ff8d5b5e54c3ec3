#pragma once

#include "foundation/phrase_storage.h"
#include "foundation/timing.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class UrlLauncher;

// The once-a-day check for a newer version of the program, with its state in "app-update.json".
// The version rows of the Settings tab and the Settings tab's dot read latestVersion, url and
// hasUnreadUpdate and listen to changed().
class AppUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString latestVersion READ latestVersionText NOTIFY changed)
    Q_PROPERTY(QUrl url READ urlValue NOTIFY changed)
    Q_PROPERTY(bool hasUnreadUpdate READ hasUnreadUpdate NOTIFY changed)
public:
    using FetchLatest = std::function<QCoro::Task<nlohmann::ordered_json>()>;
    using OpenUrl = std::function<QCoro::Task<bool>(QUrl)>;

    // The program's service: "app-update.json", the system clock, the service's
    // "/app/latest-version", and addresses opened with the launcher (without one, with the
    // desktop's default handler).
    static std::unique_ptr<AppUpdateService> createDefault(UrlLauncher *launcher, QObject *parent = nullptr);

    AppUpdateService(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<Clock> clock, FetchLatest fetch,
                     OpenUrl open, QObject *parent = nullptr);

    // Applies the cached answer and, at most once in 24 hours, asks the service. Never fails.
    QCoro::Task<> check();
    // Opens the newer version's page; once opened, the version counts as seen. Never fails.
    QCoro::Task<> openStore();

    const std::optional<QString> &latestVersion() const { return m_latestVersion; }
    const std::optional<QUrl> &url() const { return m_url; }
    bool hasUnreadUpdate() const;

    // Whether a version text ("1.3.0", "1.3.0+7") is newer than the built-in version.
    static bool isNewer(const QString &version);
    static bool isNewer(const QString &version, const QString &builtIn);

    // GET <service>/app/latest-version: the answer object, or an empty object when the answer is
    // not usable (status, size, not an object). Throws on network failures and time-outs.
    static QCoro::Task<nlohmann::ordered_json> fetchLatestVersionDocument();

    static constexpr qint64 kCheckIntervalMs = 86'400'000;
    static constexpr qsizetype kMaxBodyChars = 65'536;

Q_SIGNALS:
    void changed();

private:
    void apply(const nlohmann::ordered_json &entry);
    QCoro::Task<> loadState();
    QCoro::Task<> writeState();
    QString latestVersionText() const { return m_latestVersion.value_or(QString()); }
    QUrl urlValue() const { return m_url.value_or(QUrl()); }

    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<Clock> m_clock;
    FetchLatest m_fetchLatest;
    OpenUrl m_open;
    nlohmann::ordered_json m_state = nlohmann::ordered_json::object();
    bool m_checking = false;
    std::optional<QString> m_latestVersion;
    std::optional<QUrl> m_url;
};
