#pragma once

#include "support/test_env.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

// The loopback test service (tests/loopback/loopback_service.py) run for one test: started on a
// free port of 127.0.0.1 with a data folder of its own, its throw-away CA trusted through
// QUIPSTOW_TEST_CA_FILE while the object lives. The test controls under /__test/ are reached
// with blocking calls (see tests/README.md).
class LoopbackService {
public:
    using Json = nlohmann::ordered_json;

    LoopbackService();
    ~LoopbackService();
    LoopbackService(const LoopbackService &) = delete;
    LoopbackService &operator=(const LoopbackService &) = delete;

    // Empty when the service did not start; error() then says why.
    const QString &baseUrl() const { return m_baseUrl; }
    const QString &error() const { return m_error; }
    QString caFile() const;

    // POST (or GET without a body) to "/__test/<name>"; the reply as JSON. Throws on failure.
    Json control(const QString &name, const Json &body = Json::object()) const;
    Json get(const QString &nameAndQuery) const;

    void reset() const { control(QStringLiteral("reset")); }
    // Creates an account directly; returns its token.
    QString createAccount(const QString &email, const QString &password) const;
    // The injected fault applies to the next `count` requests to the path (see tests/README.md).
    void fault(const Json &fault) const { control(QStringLiteral("fault"), fault); }
    // Every request to the service's paths since the last reset, oldest first.
    Json requests() const { return get(QStringLiteral("requests"))["requests"]; }
    void clearRequests() const { control(QStringLiteral("requests")); }
    // The log since the last clear, cleared in the same step.
    Json takeRequests() const { return control(QStringLiteral("requests"), Json{{"take", true}})["requests"]; }

private:
    Json call(const QByteArray &verb, const QString &path, const QByteArray &body) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
    QString m_error;
    QByteArray m_savedCa;
};

// The set-up the tests against the service share. A test class derives from QObject and this, and
// calls startService() in initTestCase and resetService() in init: a test environment of its own
// and the service, started once for the executable; before each test the service holds nothing
// and the interface language is English.
class LoopbackServiceTest {
protected:
    // Whether the service started; m_service->error() says why not.
    bool startService();
    void resetService() const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<LoopbackService> m_service;
};
