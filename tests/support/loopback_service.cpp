/*
 * Runs a python3 service as a child process and talks to it over HTTP, so that tests meet a real
 * server. The constructor starts the process, takes its address from the first output line, and
 * only then points QUIPSTOW_TEST_CA_FILE at the service's certificate; the destructor undoes both.
 * Control requests end in call(), which blocks until it has the JSON reply and throws on any
 * status but 200. LoopbackServiceTest builds the test environment before the service, and
 * resetService() needs a service that has started.
 */
#include "support/loopback_service.h"

#include "l10n/lang.h"
#include "services/sync_http_client.h"
#include "support/await.h"

#include <QNetworkRequest>

LoopbackService::LoopbackService()
{
    m_savedCa = qgetenv("QUIPSTOW_TEST_CA_FILE");
    m_process.setProgram(QStringLiteral("python3"));
    m_process.setArguments({QStringLiteral(QUIPSTOW_LOOPBACK_SERVICE), m_dir.path(), QStringLiteral("0"),
                            QStringLiteral("--exit-with-stdin")});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 did not start: ") + m_process.errorString();
        return;
    }
    // The line may arrive in pieces, so this waits for a complete one. The 60 seconds apply to
    // each wait, not to the whole loop; a process that exits early also ends up in the error
    // branch.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(60000)) {
            m_error = QStringLiteral("the loopback service printed no address");
            return;
        }
    }
    m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
    qputenv("QUIPSTOW_TEST_CA_FILE", caFile().toUtf8());
}

LoopbackService::~LoopbackService()
{
    // The process gets 5 seconds to end by itself and up to 5 more after kill(), before m_dir
    // deletes the folder it works in.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Null means the variable was unset before, which is not the same as set to an empty value.
    if (m_savedCa.isNull())
        qunsetenv("QUIPSTOW_TEST_CA_FILE");
    else
        qputenv("QUIPSTOW_TEST_CA_FILE", m_savedCa);
}

QString LoopbackService::caFile() const { return m_dir.path() + QStringLiteral("/tls/ca.pem"); }

LoopbackService::Json LoopbackService::call(const QByteArray &verb, const QString &path, const QByteArray &body) const
{
    auto client = newSyncHttpClient();
    QNetworkRequest request(QUrl(m_baseUrl + path));
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    HttpLimits limits;
    limits.headTimeoutMs = 30000;
    limits.inactivityTimeoutMs = 30000;
    limits.bodyTimeoutMs = 30000;
    limits.maxBodyBytes = 256 * 1024 * 1024;
    const HttpResponse response = awaitTask(sendHttpRequest(client.get(), request, verb, body, limits), 60000);
    if (response.status != 200)
        throw std::runtime_error("loopback control " + path.toStdString() + " failed: " + response.body.toStdString());
    return Json::parse(response.body.constBegin(), response.body.constEnd());
}

LoopbackService::Json LoopbackService::control(const QString &name, const Json &body) const
{
    // The default body dumps as "{}", so call() sees two bytes, not an empty body, and sets the
    // JSON content type.
    const std::string text = body.dump();
    return call("POST", QStringLiteral("/__test/") + name, QByteArray(text.data(), qsizetype(text.size())));
}

LoopbackService::Json LoopbackService::get(const QString &nameAndQuery) const
{
    return call("GET", QStringLiteral("/__test/") + nameAndQuery, {});
}

QString LoopbackService::createAccount(const QString &email, const QString &password) const
{
    const Json reply =
        control(QStringLiteral("account"), Json{{"email", email.toStdString()}, {"password", password.toStdString()}});
    return QString::fromStdString(reply["token"].get<std::string>());
}

bool LoopbackServiceTest::startService()
{
    m_env = std::make_unique<TestEnv>();
    m_service = std::make_unique<LoopbackService>();
    return !m_service->baseUrl().isEmpty();
}

void LoopbackServiceTest::resetService() const
{
    Lang::setCurrent(AppLang::en);
    m_service->reset();
}
