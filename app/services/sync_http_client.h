#pragma once

#include "foundation/app_error.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

// Build settings of this program's identity and of the service it talks to.
QString appVersion();      // the version shown, "1.2.5"
int appBuildNumber();      // 125
QString appPlatformKey();  // "linux": this platform's key in service documents
QString appSupportEmail();  // the address users may write to
// The service's base address (no trailing slash). A build setting; test builds take
// QUIPSTOW_SERVICE_URL from the environment when it is set, release builds never do.
QUrl serviceBaseUrl();
// The base address followed by an absolute path such as "/app/latest-version".
QUrl serviceUrl(const QString &path);

// The trust used for the service: the system's roots plus the public ISRG Root X1 and X2. Test
// builds also trust the one PEM file named by QUIPSTOW_TEST_CA_FILE (for a loopback test server).
QSslConfiguration serviceSslConfiguration();
// The platform's own trust (plus the test CA in test builds).
QSslConfiguration plainSslConfiguration();

// An HTTP client whose every request carries its TLS configuration and never follows redirects.
class SyncHttpClient : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit SyncHttpClient(QSslConfiguration ssl, QObject *parent = nullptr);
    // Aborts every running request and drops pooled connections.
    void close();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;

private:
    QSslConfiguration m_ssl;
};

// A new client for the service (service trust). Make one per request or per short exchange and
// let it go afterwards; deleting it closes its connections.
std::unique_ptr<SyncHttpClient> newSyncHttpClient();
// A new client with the platform's default trust (for third-party pages).
std::unique_ptr<SyncHttpClient> newPlainHttpClient();

// Limits of one exchange. Every phase aborts the request when it runs over.
struct HttpLimits {
    // Connecting and the TLS handshake of an https address. 0: counted in headTimeoutMs.
    int openTimeoutMs = 0;
    int headTimeoutMs = 8000;               // from sending (or from opening) until the response head
    int bodyTimeoutMs = 5000;               // from the head until the whole body; 0: no limit
    int inactivityTimeoutMs = 5000;         // no byte moved, in either direction, for this long
    qint64 maxBodyBytes = 4 * 1024 * 1024;  // the body is dropped (bodyTooLarge) past this size
    // The head time-out starts only once the request body has been sent, so a long upload is
    // bounded by the inactivity time-out alone.
    bool headAfterUpload = false;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    bool bodyTooLarge = false;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray &name) const;
};

// A request that got no HTTP answer (AppError, network): no network, TLS failure, refused, timed
// out, cut off.
class HttpError : public AppError {
public:
    enum class Failure { transport, timeout };
    HttpError(Failure failure, const QString &message,
              QNetworkReply::NetworkError networkError = QNetworkReply::NoError);
    Failure failure;
    // What the network layer reported (NoError for our own time-outs).
    QNetworkReply::NetworkError networkError;
};

// Sends one request and reads its answer within the limits. Any HTTP status is a response;
// throws HttpError when no answer arrived. The body of a response past maxBodyBytes is empty and
// bodyTooLarge is set (reading stops as soon as the limit is passed). A request with a body is
// sent once: when the connection drops before the answer it fails, and is never sent again
// behind the caller's back.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager *client, QNetworkRequest request, QByteArray verb,
                                          QByteArray body = {}, HttpLimits limits = {});
// The same with a body streamed from a device, which must stay open until the task ends.
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager *client, QNetworkRequest request, QByteArray verb,
                                          QIODevice *body, HttpLimits limits);
