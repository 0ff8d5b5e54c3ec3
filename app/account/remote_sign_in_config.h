#pragma once

#include "foundation/timing.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class SharedCompletion;

// The service's switches for the Google and Apple sign-in entries, per edition ("cn", "global").
struct RemoteSignInConfig {
    QString revision = QStringLiteral("bundled-b95-20261126");
    bool googleLoginWebReadyCn = false;
    bool googleLoginWebReadyGlobal = false;
    bool googleLoginSdkReady = false;
    bool appleLoginReady = false;
    bool appleWebReadyCn = false;
    bool appleWebReadyGlobal = false;

    // Reads the document: "schema_version" must be the integer 1 ("Unsupported membership schema"),
    // "revision" a text of 1 to 128 characters that is not blank ("Invalid membership
    // configuration"); a switch is on only for the JSON value true. Failures are AppError (format).
    static RemoteSignInConfig fromJson(const nlohmann::ordered_json &json);
    // The cache's form: the switches that are on, nothing else.
    nlohmann::ordered_json toJson() const;

    bool operator==(const RemoteSignInConfig &) const = default;
};

// Holds the sign-in switches for the whole program. An entry is offered only when a fetch made in
// this run returned a valid document with its switch on (verified); the cached copy of an earlier
// run is read at the first refresh but never makes an entry appear. A failed fetch is logged in
// one line (the log file keeps only the last one) and leaves the switches as they were, unverified.
class RemoteSignInConfigService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool verified READ verified NOTIFY changed)
    Q_PROPERTY(bool googleEntryVisible READ googleEntryVisible NOTIFY changed)
    Q_PROPERTY(bool appleEntryVisible READ appleEntryVisible NOTIFY changed)
public:
    // Each is optional; a missing one makes its step do nothing.
    struct Functions {
        std::function<QCoro::Task<nlohmann::ordered_json>()> fetch;
        std::function<QCoro::Task<std::optional<QString>>()> readCache;
        std::function<QCoro::Task<>(QString)> writeCache;
        std::function<QCoro::Task<>(QString)> logFailure;
        std::shared_ptr<Clock> clock;  // the log line's time; none: the system clock
    };

    static constexpr int kTimeoutMs = 8000;
    static constexpr qint64 kMaxBytes = 65'536;

    explicit RemoteSignInConfigService(Functions functions = {}, QObject *parent = nullptr);
    ~RemoteSignInConfigService() override;

    // The service's document at GET "/app/membership-config", the cache "membership_config.json"
    // and the log "membership_config_fetch.log" in the application-support folder.
    static Functions production();

    const RemoteSignInConfig &config() const { return m_config; }
    bool verified() const { return m_verified; }
    // The entries the sign-in screen and the account card offer (browser sign-in, global edition).
    bool googleEntryVisible() const { return m_verified && m_config.googleLoginWebReadyGlobal; }
    bool appleEntryVisible() const { return m_verified && m_config.appleWebReadyGlobal; }

    // Fetches the document; callers during a refresh share it. Never fails.
    QCoro::Task<> refresh();
    // Once per service: when the switches are still unverified after the refresh in progress, one
    // more refresh. Later calls do nothing.
    QCoro::Task<> retryOnceIfUnverified();

    // The failure line: local time, " membership-config fetch failed: ", the kind, ": ", the text.
    static QString failureLine(const QDateTime &now, const std::exception &failure);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runRefresh(std::shared_ptr<SharedCompletion> done);
    QCoro::Task<> readCacheOnce();

    Functions m_functions;
    RemoteSignInConfig m_config;
    bool m_verified = false;
    bool m_cacheRead = false;
    bool m_retryUsed = false;
    std::shared_ptr<SharedCompletion> m_refreshing;
};

// A failed fetch of the switch document: its kind for the log ("HttpException", ...).
class SignInConfigFetchError : public std::runtime_error {
public:
    SignInConfigFetchError(QString kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind(std::move(kind))
    {
    }
    QString kind;
};
