#pragma once

#include "account/account_info.h"
#include "account/feedback_item.h"
#include "account/google_models.h"
#include "sync/remote_change.h"
#include "sync/sync_api_exception.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

// Time and size limits of the client's exchanges. Each phase of a request has its own limit, so
// a service that stalls anywhere fails the call instead of holding it forever.
struct SyncApiLimits {
    int openMs = 20000;                         // name lookup, connecting and the TLS handshake
    int headMs = 60000;                         // sending the request and waiting for the reply head
    int bodyIdleMs = 60000;                     // the longest pause without data (at least headMs)
    int bodyMs = 180000;                        // reply body: all of it
    qint64 maxReplyBytes = 64LL * 1024 * 1024;  // reply body: its size
    int transferOpenMs = 20000;                 // pre-signed transfers: opening
    // Pre-signed transfers: the longest pause while a file is sent or received, and the wait
    // for the storage's answer once the file is sent.
    int transferMs = 180000;
};

// The answer of POST "/files/upload-url".
struct LibraryUploadTicket {
    bool confirmed = false;      // the storage already holds the complete object
    QString key;                 // the object's key, which the item record carries as "cloudKey"
    std::optional<QString> url;  // the pre-signed https address to PUT the file to
};

// The client of the service's HTTPS interface: authentication, account, phrase and library sync,
// file-transfer addresses and feedback.
//
// Every call to one of the service's own paths opens a fresh connection (closed afterwards),
// carries "X-Storage-Tiers: 1" and, where it takes a token, "Authorization: Bearer <token>". A
// refusal (any status outside 200..299) fails with SyncApiException carrying the status, the
// service's reason code and what the refusal comes to as a code the screen layer words; a
// transport failure is a SyncApiException with status 0. A reply of the wrong shape (not UTF-8,
// not JSON, a required member missing or of the wrong type) fails with AppError of kind format,
// which is never a SyncApiException. The two pre-signed transfers go to storage addresses with a
// plain client and fail with StorageTransferException.
//
// The client holds only its base address and limits; an instance must outlive the calls made
// on it.
class SyncApi {
public:
    explicit SyncApi(QString baseUrl, SyncApiLimits limits = {});

    // Scheme and host, no trailing slash; a request goes to baseUrl + path.
    const QString &baseUrl() const { return m_baseUrl; }

    // Phrase and library sync: the changes since the cursor given, this request's own included.
    QCoro::Task<SyncResponse> sync(QString token, qint64 since, QList<RemoteChange> changes) const;
    QCoro::Task<SyncResponse> syncLibrary(QString token, qint64 since, QList<RemoteChange> changes) const;

    // Pictures of phrases, by stored name (which must be a plain file name, else AppError
    // rejected before anything is sent). getImage gives none when the service has no such
    // picture (404).
    QCoro::Task<std::optional<QByteArray>> getImage(QString token, QString name) const;
    QCoro::Task<> putImage(QString token, QString name, QByteArray bytes) const;

    QCoro::Task<AccountInfo> accountInfo(QString token) const;

    // Library files. kind is "image" or "file". Addresses the service hands out must be https.
    QCoro::Task<LibraryUploadTicket> libraryUploadUrl(QString token, QString kind, QString itemId, qint64 size) const;
    QCoro::Task<> confirmLibraryUpload(QString token, QString key) const;
    QCoro::Task<QString> libraryDownloadUrl(QString token, QString key) const;
    // Streams the file at filePath to a pre-signed address; any 2xx answer succeeds.
    QCoro::Task<> uploadLibraryFile(QString url, QString filePath) const;
    // The whole object at a pre-signed address (the answer must be exactly 200). More than
    // maxBytes fails, so a download can never outgrow what the caller expects.
    QCoro::Task<QByteArray> downloadLibraryBytes(QString url, qint64 maxBytes = kMaxLibraryDownloadBytes) const;
    static constexpr qint64 kMaxLibraryDownloadBytes = 52'428'800;

    // E-mail accounts; each sign-in gives the session token. The e-mail is passed on as given.
    QCoro::Task<QString> login(QString email, QString password) const;
    QCoro::Task<QString> registerAccount(QString email, QString code, QString password) const;
    QCoro::Task<QString> resetPassword(QString email, QString code, QString newPassword) const;
    // purpose: "register" or "reset".
    QCoro::Task<> sendCode(QString email, QString purpose) const;
    QCoro::Task<> logout(QString token) const;
    QCoro::Task<> deleteAccount(QString token, QString password) const;
    QCoro::Task<> unlinkGoogle(QString token, std::optional<QString> password) const;

    // Feedback; lang is the interface language's code.
    QCoro::Task<> sendFeedback(QString token, QString lang, QString message) const;
    QCoro::Task<QList<FeedbackItem>> myFeedback(QString token) const;
    QCoro::Task<> markFeedbackSeen(QString token) const;

    // Browser sign-in with Google or Apple. A reply of the wrong shape fails with AppError
    // (format) "Unexpected Google auth response", for both providers.
    QCoro::Task<QString> googleNonce() const;
    QCoro::Task<GoogleWebStart> googleWebStart(QString appChallenge, GoogleAuthIntent intent,
                                               std::optional<QString> password, std::optional<QString> token) const;
    QCoro::Task<GoogleWebStart> appleWebStart(QString appChallenge, GoogleAuthIntent intent,
                                              std::optional<QString> password, std::optional<QString> token) const;
    // An empty code claims a flow that a probe reported ready.
    QCoro::Task<GoogleRedeemResponse> googleWebRedeem(QString flowId, QString code, QString appVerifier) const;
    QCoro::Task<GoogleRedeemResponse> appleWebRedeem(QString flowId, QString code, QString appVerifier) const;
    // The flow's status text ("pending", "ready", "cancelled", "failed", "done").
    QCoro::Task<QString> googleWebProbe(QString flowId, QString appVerifier) const;
    QCoro::Task<QString> appleWebProbe(QString flowId, QString appVerifier) const;
    QCoro::Task<> googleWebConfirm(QString token, QString flowId, QString appVerifier) const;
    QCoro::Task<> appleWebConfirm(QString token, QString flowId, QString appVerifier) const;

private:
    // One request to a service path; the reply body of a 2xx answer.
    QCoro::Task<QByteArray> request(QByteArray method, QString path, std::optional<QString> token,
                                    std::optional<QByteArray> body = std::nullopt,
                                    QString contentType = QStringLiteral("application/octet-stream")) const;
    // POST of a JSON object; the reply must be a JSON object.
    QCoro::Task<nlohmann::ordered_json> json(QString path, nlohmann::ordered_json object,
                                             std::optional<QString> token = std::nullopt) const;
    QCoro::Task<SyncResponse> exchange(QString path, QString token, qint64 since, QList<RemoteChange> changes) const;
    QCoro::Task<GoogleWebStart> webStart(QString provider, QString appChallenge, GoogleAuthIntent intent,
                                         std::optional<QString> password, std::optional<QString> token) const;
    QCoro::Task<GoogleRedeemResponse> webRedeem(QString provider, QString flowId, QString code,
                                                QString appVerifier) const;
    QCoro::Task<QString> webProbe(QString provider, QString flowId, QString appVerifier) const;
    QCoro::Task<> webConfirm(QString provider, QString token, QString flowId, QString appVerifier) const;

    QString m_baseUrl;
    SyncApiLimits m_limits;
};

// The service's reason code in a refusal's body: a text "detail", else the text "code" of an
// object "detail", else a text top-level "code"; otherwise empty.
QString serviceDetailOf(const QString &body);
// What a refused request comes to, by the text "detail" of its body and its status.
SyncApiException::Code serviceFailureCode(int status, const QString &body);
