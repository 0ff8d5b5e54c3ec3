#pragma once

#include "support/loopback_service.h"
#include "support/session_keyring.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QStringList>

#include <memory>

// What the end-to-end tests of signing in share: the loopback service, started once for the
// executable, and before each test an empty keyring of its own on the test's D-Bus session and a
// service that holds nothing, so that every test starts signed out. The setters answer an empty
// text, or why the set-up failed.
class AccountFixture {
protected:
    QString setUpOnce()
    {
        m_env = std::make_unique<TestEnv>();
        if (!QDBusConnection::sessionBus().isConnected())
            return QStringLiteral("needs a D-Bus session (tests/e2e/with-x.sh)");
        m_service = std::make_unique<LoopbackService>();
        return m_service->baseUrl().isEmpty() ? m_service->error() : QString();
    }
    QString setUpEach()
    {
        if (!m_keyring.restart(m_env->root() + QStringLiteral("/keyring-") + QString::number(++m_keyrings)))
            return QString::fromLocal8Bit(m_keyring.errorOutput());
        m_service->reset();
        return {};
    }
    // The environment that points the program at the service.
    QStringList serviceEnv() const
    {
        return {QStringLiteral("QUIPSTOW_SERVICE_URL=") + m_service->baseUrl(),
                QStringLiteral("QUIPSTOW_TEST_CA_FILE=") + m_service->caFile()};
    }

    std::unique_ptr<TestEnv> m_env;
    SessionKeyring m_keyring;
    std::unique_ptr<LoopbackService> m_service;

private:
    int m_keyrings = 0;
};
