/*
 * Sends HTTP requests and turns each into a response or an HttpError, under time and size limits.
 * sendHttpRequest() picks the way to send, wrapping an upload in a body that can be read once, and
 * hands the reply to runExchange(). There, timers and signal handlers on the reply write to one
 * shared Exchange while the coroutine waits for the end; only then is the outcome judged.
 * SyncHttpClient puts its TLS configuration and the no-redirect rule on the requests it creates.
 * The functions at the top supply the program's identity, the service's addresses and the
 * certificates.
 */
#include "services/sync_http_client.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <cstring>

#include "services/sync_http_client_roots.inc"

#ifndef QUIPSTOW_VERSION
#error "QUIPSTOW_VERSION must be set by the build"
#endif
#ifndef QUIPSTOW_SERVICE_BASE_URL
#error "QUIPSTOW_SERVICE_BASE_URL must be set by the build"
#endif
#ifndef QUIPSTOW_SUPPORT_EMAIL
#error "QUIPSTOW_SUPPORT_EMAIL must be set by the build"
#endif

QString appVersion() { return QStringLiteral(QUIPSTOW_VERSION); }
int appBuildNumber() { return QUIPSTOW_BUILD_NUMBER; }
QString appPlatformKey() { return QStringLiteral("linux"); }
QString appSupportEmail() { return QStringLiteral(QUIPSTOW_SUPPORT_EMAIL); }

QUrl serviceBaseUrl()
{
    QString base = QStringLiteral(QUIPSTOW_SERVICE_BASE_URL);
#ifdef QUIPSTOW_TEST_HOOKS
    const QString overridden = qEnvironmentVariable("QUIPSTOW_SERVICE_URL");
    if (!overridden.isEmpty())
        base = overridden;
#endif
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base);
}

QUrl serviceUrl(const QString &path)
{
    const QString base = serviceBaseUrl().toString();
    // Relies on the base having no trailing slash: "/app" and "app" both join with exactly one.
    return QUrl(base + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path));
}

namespace {

QList<QSslCertificate> testCaCertificates()
{
#ifdef QUIPSTOW_TEST_HOOKS
    const QString path = qEnvironmentVariable("QUIPSTOW_TEST_CA_FILE");
    if (!path.isEmpty()) {
        // Only the first certificate in the file is taken. A file that cannot be opened gives an
        // empty list, which adds no trust.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            return QSslCertificate::fromData(file.readAll(), QSsl::Pem).mid(0, 1);
    }
#endif
    return {};
}

QSslConfiguration withTestCa(QSslConfiguration config)
{
    const QList<QSslCertificate> extra = testCaCertificates();
    if (!extra.isEmpty())
        config.addCaCertificates(extra);
    return config;
}

}  // namespace

QSslConfiguration serviceSslConfiguration()
{
    // The system roots are read once; the two built-in roots are added to them.
    static const QSslConfiguration base = [] {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(QSslCertificate::fromData(QByteArray(kIsrgRootX1), QSsl::Pem));
        config.addCaCertificates(QSslCertificate::fromData(QByteArray(kIsrgRootX2), QSsl::Pem));
        return config;
    }();
    // The test CA goes into a copy on each call, so the shared static configuration never contains
    // it.
    return withTestCa(base);
}

QSslConfiguration plainSslConfiguration() { return withTestCa(QSslConfiguration::defaultConfiguration()); }

SyncHttpClient::SyncHttpClient(QSslConfiguration ssl, QObject *parent)
    : QNetworkAccessManager(parent), m_ssl(std::move(ssl))
{
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void SyncHttpClient::close()
{
    // Replies are children of the manager that made them, which is how the running ones are found
    // here.
    const auto replies = findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            reply->abort();
    }
    clearConnectionCache();
}

QNetworkReply *SyncHttpClient::createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    // The caller's request is const, so the settings go on a copy. The redirect attribute is set
    // per request as well, because a value the caller put there would take precedence over the
    // manager's policy.
    QNetworkRequest copy(request);
    copy.setSslConfiguration(m_ssl);
    copy.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return QNetworkAccessManager::createRequest(op, copy, outgoingData);
}

std::unique_ptr<SyncHttpClient> newSyncHttpClient()
{
    return std::make_unique<SyncHttpClient>(serviceSslConfiguration());
}
std::unique_ptr<SyncHttpClient> newPlainHttpClient()
{
    return std::make_unique<SyncHttpClient>(plainSslConfiguration());
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins, and a missing header gives the same empty result as a header with an
    // empty value.
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

HttpError::HttpError(Failure f, const QString &message, QNetworkReply::NetworkError error)
    : AppError(Kind::network, message), failure(f), networkError(error)
{
}

namespace {

// A request body that is read once, front to back: from bytes, or from another device (a file)
// that stays open meanwhile. It cannot be rewound.
class OneAttemptBody : public QIODevice {
public:
    explicit OneAttemptBody(QByteArray bytes) : m_bytes(std::move(bytes)), m_total(m_bytes.size())
    {
        open(QIODevice::ReadOnly);
    }
    // Counts from the source's current position: a file of 100 bytes standing at 30 gives a body
    // of 70.
    explicit OneAttemptBody(QIODevice *source) : m_source(source), m_total(source->size() - source->pos())
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    // A sequential QIODevice reports the bytes still available as its size by default. The full
    // length is kept here instead, since sendOnce() announces it as the content length.
    qint64 size() const override { return m_total; }
    // QIODevice may already hold bytes in its own buffer that readData() has counted as read, so
    // both amounts are added.
    qint64 bytesAvailable() const override { return remaining() + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return remaining() == 0 && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::min(max, remaining());
        // For a sequential device 0 would mean "nothing yet, ask again"; -1 says that the body has
        // ended.
        if (n <= 0)
            return -1;
        if (!m_source) {
            std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
            m_read += n;
            return n;
        }
        const qint64 got = m_source->read(data, n);
        if (got <= 0)
            return -1;
        m_read += got;
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 remaining() const { return m_total - m_read; }

    // Must stay declared before m_total: members are initialised in this order, and the
    // constructor taking bytes measures m_bytes after the move into it.
    QByteArray m_bytes;
    QPointer<QIODevice> m_source;
    qint64 m_total = 0;
    qint64 m_read = 0;
};

// Awaits the end of a reply. The connection lives in the reply, so copies of the awaiter are
// harmless. The coroutine resumes from the event loop, never inside the reply's own signal, so
// its caller may delete the client right away.
struct ReplyFinished {
    QPointer<QNetworkReply> reply;
    // A reply that is gone or already finished will not emit finished again, so waiting for it
    // would never end.
    bool await_ready() const noexcept { return !reply || reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The handler needs its own connection, which exists only after connect() returns, so it
        // is shared by pointer. Disconnecting on the first signal keeps the coroutine from being
        // resumed twice.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(reply, &QNetworkReply::finished, reply, [handle, connection] {
            QObject::disconnect(*connection);
            QTimer::singleShot(0, [handle] { handle.resume(); });
        });
    }
    void await_resume() const noexcept {}
};

// What the handlers on the reply tell the waiting coroutine. It is held by shared pointer because
// the reply, and the handlers with it, may go before the coroutine reads it. timedOut and tooLarge
// record why we aborted, which the reply's own error does not show.
struct Exchange {
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    bool headSeen = false;
    bool uploaded = false;
};

QTimer *singleShotTimer(QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    return timer;
}

// Watches one reply through its phases (opening, sending and waiting for the head, the body, and
// no traffic at all) and reads its body within the size limit.
QCoro::Task<HttpResponse> runExchange(QNetworkReply *raw, bool https, bool hasBody, HttpLimits limits)
{
    QPointer<QNetworkReply> reply(raw);
    auto state = std::make_shared<Exchange>();

    // The timers belong to the reply and disappear with it, so none can fire for a reply that was
    // deleted.
    QTimer *openTimer = singleShotTimer(raw);
    QTimer *headTimer = singleShotTimer(raw);
    QTimer *bodyTimer = singleShotTimer(raw);
    QTimer *idleTimer = singleShotTimer(raw);
    auto timeOut = [reply, state] {
        state->timedOut = true;
        if (reply)
            reply->abort();
    };
    for (QTimer *timer : {openTimer, headTimer, bodyTimer, idleTimer})
        QObject::connect(timer, &QTimer::timeout, raw, timeOut);
    // Starting a running timer begins its interval anew, so any traffic grants another full
    // inactivity period.
    auto moved = [idleTimer, ms = limits.inactivityTimeoutMs] { idleTimer->start(ms); };
    // With headAfterUpload and a body, calls made before the upload is complete do nothing; the
    // upload handler then calls again and starts the clock. Without that flag, the end of the
    // upload restarts a clock that is already running.
    auto startHead = [state, headTimer, hasBody, limits] {
        if (state->headSeen || (limits.headAfterUpload && hasBody && !state->uploaded))
            return;
        headTimer->start(limits.headTimeoutMs);
    };
    // Called for both the head and body data, but only the first call counts. The body timer is
    // therefore not renewed by later data and bounds the body as a whole.
    auto headArrived = [state, openTimer, headTimer, bodyTimer, ms = limits.bodyTimeoutMs] {
        if (state->headSeen)
            return;
        state->headSeen = true;
        openTimer->stop();
        headTimer->stop();
        if (ms > 0)
            bodyTimer->start(ms);
    };
    QObject::connect(raw, &QNetworkReply::encrypted, raw, [openTimer, startHead, moved] {
        openTimer->stop();
        moved();
        startHead();
    });
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [state, moved, startHead](qint64 sent, qint64 total) {
        moved();
        // The total must be known and above 0; uploaded makes the end of the upload count once,
        // even if progress is reported again.
        if (total > 0 && sent >= total && !state->uploaded) {
            state->uploaded = true;
            startHead();
        }
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [headArrived, moved] {
        moved();
        headArrived();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw,
                     [reply, state, headArrived, moved, max = limits.maxBodyBytes] {
                         moved();
                         headArrived();
                         // Once the body has been dropped, later data must not begin to fill it
                         // again.
                         if (!reply || state->tooLarge)
                             return;
                         state->body += reply->readAll();
                         // A body of exactly the limit is kept: with 4194304, one more byte drops
                         // it. The check follows each read, so memory can exceed the limit by the
                         // last piece read.
                         if (state->body.size() > max) {
                             state->tooLarge = true;
                             state->body.clear();
                             reply->abort();
                         }
                     });
    // Starts the inactivity clock before any signal has arrived, so a connection on which nothing
    // ever happens is bounded too.
    moved();
    if (limits.openTimeoutMs > 0 && https) {
        openTimer->start(limits.openTimeoutMs);
    } else {
        if (limits.openTimeoutMs > 0)
            limits.headTimeoutMs += limits.openTimeoutMs;
        startHead();
    }

    ReplyFinished finished{reply};
    co_await finished;

    HttpResponse response;
    // The reply may have been deleted along with its client while the coroutine was waiting.
    if (!reply)
        throw HttpError(HttpError::Failure::transport, QStringLiteral("the request was dropped"));
    reply->deleteLater();
    // The reply lives on until the event loop deletes it; a timer still running could abort it
    // meanwhile.
    for (QTimer *timer : {openTimer, headTimer, bodyTimer, idleTimer})
        timer->stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Checked before the status: a time-out during the body leaves a valid status behind, and the
    // partial body would otherwise be weighed as an answer.
    if (state->timedOut)
        throw HttpError(HttpError::Failure::timeout, QStringLiteral("the request timed out"));
    // Without a status no response head arrived, so there is nothing to return. A cancelled reply
    // is reported as a time-out, other errors as transport failures.
    if (!status.isValid()) {
        const bool timeout =
            reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
        throw HttpError(timeout ? HttpError::Failure::timeout : HttpError::Failure::transport, reply->errorString(),
                        reply->error());
    }
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.bodyTooLarge = state->tooLarge;
    // Our own abort of an oversized body leaves an error on the reply, so the error test is
    // skipped for it. For other bodies, codes below ContentAccessDenied are connection or proxy
    // errors and throw, while a 404 has a higher code and is returned as a response.
    if (!state->tooLarge) {
        state->body += reply->readAll();
        if (state->body.size() > limits.maxBodyBytes) {
            response.bodyTooLarge = true;
            state->body.clear();
        }
        // A transfer cut off halfway is no answer.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
            throw HttpError(HttpError::Failure::transport, reply->errorString(), reply->error());
        response.body = std::move(state->body);
    }
    co_return response;
}

// Sends a request with a body that can be read once only. Qt's HTTP layer sends a request again by
// itself when its connection closes before the answer (a POST could reach the service twice); it
// can do so only by rewinding the body, which this one refuses, so the request fails instead.
QNetworkReply *sendOnce(QNetworkAccessManager *client, QNetworkRequest request, const QByteArray &verb,
                        OneAttemptBody *body)
{
    // An unbuffered sequential upload has to announce its length up front.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    // Streamed as it is: a body Qt buffers first could be sent again from its buffer.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    QNetworkReply *reply = client->sendCustomRequest(request, verb, body);
    // The body must last as long as the reply reads from it; as its child it is also deleted with
    // it.
    body->setParent(reply);
    return reply;
}

}  // namespace

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager *client, QNetworkRequest request, QByteArray verb,
                                          QByteArray body, HttpLimits limits)
{
    QNetworkReply *raw = nullptr;
    const bool nonEmpty = !body.isEmpty();
    // An empty POST, PUT or PATCH still goes through sendOnce() with a length of 0, while an empty
    // DELETE is sent without a body.
    const bool hasBody = nonEmpty || verb == "POST" || verb == "PUT" || verb == "PATCH";
    if (verb == "GET")
        raw = client->get(request);
    else if (verb == "HEAD")
        raw = client->head(request);
    else if (!hasBody)
        raw = client->sendCustomRequest(request, verb);
    else
        raw = sendOnce(client, request, verb, new OneAttemptBody(std::move(body)));
    const bool https = request.url().scheme() == QLatin1String("https");
    // Passes nonEmpty rather than hasBody: an empty upload never reports a total above 0, so with
    // headAfterUpload its head timer would never start.
    return runExchange(raw, https, nonEmpty, limits);
}

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager *client, QNetworkRequest request, QByteArray verb,
                                          QIODevice *body, HttpLimits limits)
{
    // Measured before sending, because reading moves the source's position. The source stays the
    // caller's; only the wrapper around it is deleted with the reply.
    const qint64 size = body->size() - body->pos();
    QNetworkReply *raw = sendOnce(client, request, verb, new OneAttemptBody(body));
    const bool https = request.url().scheme() == QLatin1String("https");
    return runExchange(raw, https, size > 0, limits);
}
