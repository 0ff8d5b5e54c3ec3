/*
 * Talks to the sync service over HTTP: builds a request, runs it and turns the reply into a typed
 * value or an exception. Calls to the service end in request(), mostly by way of json(), which
 * posts an object and demands an object back. The two storage transfers go instead to addresses
 * passed in by the caller, with a client of their own and without the account token. The object
 * keeps only the base address and the limits; tokens are passed in with each call, and every
 * request opens and closes its own client.
 */
#include "sync/sync_api.h"

#include "foundation/file_names.h"
#include "foundation/json_reading.h"
#include "l10n/lang.h"
#include "services/sync_http_client.h"

#include <QFile>
#include <QNetworkRequest>
#include <QUrl>

using nlohmann::ordered_json;
using jsonreading::utf8;

namespace {

// "device" and "platform" of the bodies that name this program's platform.
QString deviceName() { return QStringLiteral("Linux"); }

using Code = SyncApiException::Code;

// A transport failure: the service out of reach, a failed TLS handshake, or anything else
// (time-outs and protocol failures included).
SyncApiException transportFailure(const HttpError &error)
{
    // The status is 0 in all these exceptions, which tells callers that no HTTP answer was judged;
    // the cause goes into the message.
    const QString cause = QString::fromUtf8(error.what());
    // A time-out is recognised by the failure kind before the network code is looked at, so it
    // counts as a failed exchange whatever code came with it.
    if (error.failure == HttpError::Failure::timeout)
        return SyncApiException(0, Code::exchangeFailed, {}, cause);
    switch (error.networkError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:  // the connection closed before the answer
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return SyncApiException(0, Code::unreachable, {}, cause);
    case QNetworkReply::SslHandshakeFailedError:
        return SyncApiException(0, Code::insecureConnection, {}, cause);
    default:
        return SyncApiException(0, Code::exchangeFailed, {}, cause);
    }
}

QString codeLogText(Code code)
{
    // Only the three transport codes have a text of their own. Refusals share one, because the
    // exception's message adds their status and detail.
    switch (code) {
    case Code::unreachable:
        return QStringLiteral("the service could not be reached");
    case Code::insecureConnection:
        return QStringLiteral("the secure connection to the service failed");
    case Code::exchangeFailed:
        return QStringLiteral("the exchange with the service failed");
    default:
        return QStringLiteral("the service refused");
    }
}

[[noreturn]] void malformedReply(const QString &what)
{
    throw AppError(AppError::Kind::format, QStringLiteral("service reply: %1").arg(what));
}

[[noreturn]] void unexpectedAuthReply()
{
    // Sign-in replies fail with this one fixed text, whichever member was wrong.
    throw AppError(AppError::Kind::format, QStringLiteral("Unexpected Google auth response"));
}

// A reply body that must be a JSON object.
ordered_json objectOf(const QByteArray &body)
{
    ordered_json json = jsonreading::parse(body);
    // Arrays and bare values are refused here, so the callers can go straight to looking up
    // members.
    if (!json.is_object())
        malformedReply(QStringLiteral("not a JSON object"));
    return json;
}

// The member when it is a text.
std::optional<QString> textMember(const ordered_json &json, const char *key)
{
    // A member of another type is treated like a missing one; the caller decides whether that is
    // an error.
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return jsonreading::text(*it);
}

QString requiredText(const ordered_json &json, const char *key)
{
    std::optional<QString> value = textMember(json, key);
    if (!value)
        malformedReply(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return *value;
}

// A storage address from the service: only https is ever fetched or written to.
bool isStorageAddress(const QString &url)
{
    // Strict mode rejects a malformed address instead of repairing it. The host is tested apart
    // because an address can have the right scheme and still name no host.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

QString storageAddress(const QString &url)
{
    // For addresses read from a reply: a bad one is reported as a malformed reply, before any
    // transfer is tried.
    if (!isStorageAddress(url))
        malformedReply(QStringLiteral("the storage address is not https"));
    return url;
}

// A non-empty text member, else the sign-in format failure.
QString authText(const ordered_json &json, const char *key)
{
    std::optional<QString> value = textMember(json, key);
    if (!value || value->isEmpty())
        unexpectedAuthReply();
    return *value;
}

std::optional<GoogleSession> sessionOf(const ordered_json &json)
{
    const std::optional<QString> token = textMember(json, "token");
    const std::optional<QString> email = textMember(json, "email");
    // A session needs both texts, neither of them empty. The empty result leaves the choice of
    // error to the caller.
    if (!token || token->isEmpty() || !email || email->isEmpty())
        return std::nullopt;
    return GoogleSession{*token, *email};
}

GoogleLoginResponse loginResponse(const ordered_json &json)
{
    std::optional<GoogleSession> session = sessionOf(json);
    if (!session)
        unexpectedAuthReply();
    return GoogleLoginResponse{*session};
}

GoogleRedeemResponse redeemResponse(const ordered_json &json)
{
    // A missing or unknown status matches none of the cases below and falls through to the
    // signed-in case, which then demands a token and an e-mail address.
    const std::optional<QString> status = textMember(json, "status");
    if (status == QLatin1String("cancelled"))
        return GoogleRedeemResponse{GoogleRedeemStatus::cancelled, std::nullopt, std::nullopt};
    if (status == QLatin1String("failed"))
        return GoogleRedeemResponse{GoogleRedeemStatus::failed, std::nullopt, std::nullopt};
    if (status == QLatin1String("pending_confirm")) {
        const auto google = json.find("google_email");
        // The Google address comes first; the Apple one is used only when the Google one is
        // missing or null. A "google_email" of a wrong type is an error, not a reason to turn to
        // Apple.
        const bool useApple = google == json.end() || google->is_null();
        const auto email = useApple ? json.find("apple_email") : google;
        if (email == json.end() || !email->is_string())
            unexpectedAuthReply();
        const QString text = jsonreading::text(*email);
        // An empty address passes only when the reply has a text "apple_email": an empty
        // "apple_email" alone is accepted, an empty "google_email" alone is not.
        if (text.isEmpty() && !textMember(json, "apple_email"))
            unexpectedAuthReply();
        return GoogleRedeemResponse{GoogleRedeemStatus::pendingConfirm, std::nullopt, text};
    }
    return GoogleRedeemResponse{GoogleRedeemStatus::signedIn, loginResponse(json).session, std::nullopt};
}

ordered_json changesJson(const QList<RemoteChange> &changes)
{
    // Starting from an array makes an empty list go out as [] and not as null.
    ordered_json list = ordered_json::array();
    for (const RemoteChange &change : changes)
        list.push_back(change.toJson());
    return list;
}

// An image name as one path segment; names that could leave "/images/" are refused.
QString imagePath(const QString &name)
{
    // The name is tested before it is encoded, so a refused one causes no request. An accepted "a
    // b.jpg" becomes "/images/a%20b.jpg".
    if (!isPlainFileName(name))
        throw AppError(AppError::Kind::rejected, QStringLiteral("not a plain picture name: %1").arg(name));
    return QStringLiteral("/images/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

}  // namespace

// Looks in three places, in this order: a text "detail", the "code" inside an object "detail", and
// a "code" at the top. {"detail":{"code":"x"}} gives "x"; a body with none of them gives an empty
// text.
QString serviceDetailOf(const QString &body)
{
    ordered_json json;
    try {
        json = jsonreading::parse(body.toUtf8());
    } catch (const AppError &) {
        // A refusal need not carry JSON. Throwing here would hide the HTTP status that the caller
        // is about to report.
        return {};
    }
    if (!json.is_object())
        return {};
    if (std::optional<QString> detail = textMember(json, "detail"))
        return *detail;
    const auto detail = json.find("detail");
    if (detail != json.end() && detail->is_object()) {
        if (std::optional<QString> code = textMember(*detail, "code"))
            return *code;
    }
    return textMember(json, "code").value_or(QString());
}

SyncApiException::Code serviceFailureCode(int status, const QString &body)
{
    // Stays empty when the body cannot be parsed or has no text "detail"; then the status alone
    // decides.
    QString d;
    try {
        const ordered_json json = jsonreading::parse(body.toUtf8());
        if (json.is_object())
            d = textMember(json, "detail").value_or(QString());
    } catch (const AppError &) {
    }
    static const std::pair<QLatin1String, Code> known[] = {
        {QLatin1String("invalid email"), Code::invalidEmail},
        {QLatin1String("email already registered"), Code::emailRegistered},
        {QLatin1String("please wait before requesting another code"), Code::codeTooSoon},
        {QLatin1String("code expired or not requested"), Code::codeExpired},
        {QLatin1String("too many attempts, request a new code"), Code::tooManyAttempts},
        {QLatin1String("wrong code"), Code::wrongCode},
        {QLatin1String("wrong email or password"), Code::wrongCredentials},
        {QLatin1String("wrong password"), Code::wrongPassword},
        {QLatin1String("not signed in"), Code::notSignedIn},
        {QLatin1String("too many feedbacks, try again later"), Code::tooManyFeedbacks},
        {QLatin1String("file sync not open yet"), Code::librarySyncClosed},
        {QLatin1String("delete failed"), Code::deleteFailed},
        {QLatin1String("library item deleted"), Code::libraryItemDeleted},
        {QLatin1String("email_taken"), Code::emailTaken},
        {QLatin1String("private_relay_not_allowed"), Code::privateRelayNotAllowed},
        {QLatin1String("password_already_set"), Code::passwordAlreadySet},
        {QLatin1String("email sending is not configured"), Code::emailNotConfigured},
    };
    // The whole text must match, letter case included, so a reworded message from the service
    // falls back to the general codes below.
    for (const auto &[text, code] : known) {
        if (d == text)
            return code;
    }
    // Reached only when no text matched: a 422 with "invalid email" has already returned
    // invalidEmail.
    return status == 422 ? Code::invalidInput : Code::refused;
}

// With a cause the message leaves the status out; without one it reads like "the service refused
// (403) wrong password". The base class is initialised first, so the detail is still intact there
// before it is moved into its member.
SyncApiException::SyncApiException(int status, Code code, QString detail, const QString &cause)
    : AppError(Kind::network,
               cause.isEmpty() ? QStringLiteral("%1 (%2) %3").arg(codeLogText(code)).arg(status).arg(detail)
                               : QStringLiteral("%1: %2").arg(codeLogText(code), cause)),
      m_status(status), m_code(code), m_detail(std::move(detail))
{
}

SyncApi::SyncApi(QString baseUrl, SyncApiLimits limits) : m_baseUrl(std::move(baseUrl)), m_limits(limits)
{
    // The paths start with a slash, so those at the end of the base address are removed, however
    // many there are.
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

// The one way to the service. It returns the body of a 2xx answer and throws SyncApiException for
// everything else: with status 0 for a transport failure or an oversized reply, with the HTTP
// status for a refusal.
QCoro::Task<QByteArray> SyncApi::request(QByteArray method, QString path, std::optional<QString> token,
                                         std::optional<QByteArray> body, QString contentType) const
{
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setRawHeader("X-Storage-Tiers", "1");
    // Calls made before there is a session pass no token, and then the header is left out
    // altogether.
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Tests whether a body was given, not whether it has content: an empty picture still goes out
    // with its type and a length of 0.
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    }
    HttpLimits limits;
    limits.openTimeoutMs = m_limits.openMs;
    limits.headTimeoutMs = m_limits.headMs;
    limits.bodyTimeoutMs = m_limits.bodyMs;
    // While the service prepares its answer no bytes arrive. An idle limit shorter than the head
    // limit would cut that wait short, so the larger one counts: idle 10 s and head 30 s give 30
    // s.
    limits.inactivityTimeoutMs = std::max(m_limits.bodyIdleMs, m_limits.headMs);
    limits.maxBodyBytes = m_limits.maxReplyBytes;

    // The client lives for this one request: no connection outlives the call.
    std::unique_ptr<SyncHttpClient> client = newSyncHttpClient();
    HttpResponse response;
    try {
        response = co_await sendHttpRequest(client.get(), request, method, body.value_or(QByteArray()), limits);
    } catch (const HttpError &error) {
        // The client is closed on this path as well as after a success, before the failure is
        // translated and passed on.
        client->close();
        throw transportFailure(error);
    }
    client->close();
    // Tested before the status, so an oversized reply fails even when the service answered 200.
    if (response.bodyTooLarge)
        throw SyncApiException(0, Code::exchangeFailed, {}, QStringLiteral("the reply is too large"));
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    // Malformed UTF-8 in a refusal is replaced, so its detail can still be read.
    const QString text = QString::fromUtf8(response.body);
    // The code is for telling the cases apart in the program; the detail keeps the service's own
    // words.
    throw SyncApiException(response.status, serviceFailureCode(response.status, text), serviceDetailOf(text));
}

QCoro::Task<ordered_json> SyncApi::json(QString path, ordered_json object, std::optional<QString> token) const
{
    const std::string text = object.dump();
    const QByteArray reply = co_await request("POST", path, token, QByteArray(text.data(), qsizetype(text.size())),
                                              QStringLiteral("application/json"));
    // The reply must be an object even for callers that ignore it, so an empty 200 answer makes
    // those calls fail too.
    co_return objectOf(reply);
}

// The exchange shared by both libraries; only the path differs. An empty list of changes makes it
// a pure fetch of what came after "since".
QCoro::Task<SyncResponse> SyncApi::exchange(QString path, QString token, qint64 since,
                                            QList<RemoteChange> changes) const
{
    ordered_json body = ordered_json::object();
    body["since"] = since;
    body["changes"] = changesJson(changes);
    const ordered_json reply = co_await json(path, std::move(body), token);
    co_return SyncResponse::fromJson(reply);
}

QCoro::Task<SyncResponse> SyncApi::sync(QString token, qint64 since, QList<RemoteChange> changes) const
{
    // This is no coroutine itself: it hands back exchange()'s task. The arguments are moved into
    // that coroutine's by-value parameters, so they live as long as the request does.
    return exchange(QStringLiteral("/sync"), std::move(token), since, std::move(changes));
}

QCoro::Task<SyncResponse> SyncApi::syncLibrary(QString token, qint64 since, QList<RemoteChange> changes) const
{
    return exchange(QStringLiteral("/library/sync"), std::move(token), since, std::move(changes));
}

QCoro::Task<std::optional<QByteArray>> SyncApi::getImage(QString token, QString name) const
{
    // Stands outside the try, so a refused name fails at once and is not mistaken for an answer of
    // the service.
    const QString path = imagePath(name);
    try {
        co_return co_await request("GET", path, token);
    } catch (const SyncApiException &e) {
        // A 404 is an ordinary answer here, "the service has no such picture", and becomes an
        // empty result. All other failures go on to the caller.
        if (e.status() != 404)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<> SyncApi::putImage(QString token, QString name, QByteArray bytes) const
{
    const QString path = imagePath(name);
    // Returning without an exception means a 2xx answer; its body is not looked at.
    co_await request("PUT", path, token, std::move(bytes));
}

QCoro::Task<AccountInfo> SyncApi::accountInfo(QString token) const
{
    const QByteArray reply = co_await request("GET", QStringLiteral("/account/me"), token);
    co_return AccountInfo::fromJson(objectOf(reply));
}

// Asks for a place to upload a library file. "key" must be in the reply, whereas "url" may be
// missing or null, so callers have to allow for a ticket without an address.
QCoro::Task<LibraryUploadTicket> SyncApi::libraryUploadUrl(QString token, QString kind, QString itemId,
                                                           qint64 size) const
{
    ordered_json body = ordered_json::object();
    body["kind"] = utf8(kind);
    body["size"] = size;
    body["item_id"] = utf8(itemId);
    const ordered_json reply = co_await json(QStringLiteral("/files/upload-url"), std::move(body), token);
    LibraryUploadTicket ticket;
    ticket.key = requiredText(reply, "key");
    const auto url = reply.find("url");
    if (url != reply.end() && !url->is_null()) {
        // A value of another type is an error, unlike null, so that a garbled reply does not pass
        // for "no address".
        if (!url->is_string())
            malformedReply(QStringLiteral("\"url\" is not a text"));
        ticket.url = storageAddress(jsonreading::text(*url));
    }
    const auto confirmed = reply.find("confirmed");
    // Anything but a true boolean counts as not confirmed.
    ticket.confirmed = confirmed != reply.end() && confirmed->is_boolean() && confirmed->get<bool>();
    co_return ticket;
}

QCoro::Task<> SyncApi::confirmLibraryUpload(QString token, QString key) const
{
    ordered_json body = ordered_json::object();
    body["key"] = utf8(key);
    // Sends the key of the ticket that libraryUploadUrl gave. The reply's members are ignored.
    co_await json(QStringLiteral("/files/confirm"), std::move(body), token);
}

QCoro::Task<QString> SyncApi::libraryDownloadUrl(QString token, QString key) const
{
    ordered_json body = ordered_json::object();
    body["key"] = utf8(key);
    const ordered_json reply = co_await json(QStringLiteral("/files/download-url"), std::move(body), token);
    // Both steps can throw: when "url" is no text, and when it is not an https address.
    co_return storageAddress(requiredText(reply, "url"));
}

QCoro::Task<> SyncApi::uploadLibraryFile(QString url, QString filePath) const
{
    // The address is tested again because this method takes any text from its caller. It happens
    // before the file is opened.
    if (!isStorageAddress(url))
        throw StorageTransferException(StorageTransferException::Direction::upload, 0,
                                       QStringLiteral("refused a storage address that is not https"));
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
    // Built here and not by request(), so the Authorization header with the account token does not
    // go to the storage host.
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // The length is taken from the open file, which is then sent straight from disk without being
    // read into memory as a whole first.
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    HttpLimits limits;
    limits.openTimeoutMs = m_limits.transferOpenMs;
    limits.inactivityTimeoutMs = m_limits.transferMs;
    limits.headTimeoutMs = m_limits.transferMs;
    limits.headAfterUpload = true;
    limits.bodyTimeoutMs = m_limits.transferMs;
    limits.maxBodyBytes = 1024 * 1024;  // the answer is read and dropped

    std::unique_ptr<SyncHttpClient> client = newPlainHttpClient();
    HttpResponse response;
    try {
        // The file is passed by pointer and read while the request runs. It lives in this
        // coroutine's frame and so stays open until the call is over.
        response = co_await sendHttpRequest(client.get(), request, "PUT", &file, limits);
    } catch (const HttpError &error) {
        client->close();
        // Status 0 stands for "no answer", and the last argument tells callers whether a time-out
        // was the reason.
        throw StorageTransferException(StorageTransferException::Direction::upload, 0, QString::fromUtf8(error.what()),
                                       error.failure == HttpError::Failure::timeout);
    }
    client->close();
    // Any 2xx counts as stored. The download below is stricter.
    if (response.status < 200 || response.status > 299)
        throw StorageTransferException(StorageTransferException::Direction::upload, response.status,
                                       QStringLiteral("storage answered %1").arg(response.status));
}

// Fetches a whole object into memory, so maxBytes also bounds what the call may hold. A larger
// object fails; it is not returned cut off.
QCoro::Task<QByteArray> SyncApi::downloadLibraryBytes(QString url, qint64 maxBytes) const
{
    if (!isStorageAddress(url))
        throw StorageTransferException(StorageTransferException::Direction::download, 0,
                                       QStringLiteral("refused a storage address that is not https"));
    QNetworkRequest request{QUrl(url)};
    HttpLimits limits;
    limits.openTimeoutMs = m_limits.transferOpenMs;
    limits.headTimeoutMs = m_limits.transferMs;
    limits.inactivityTimeoutMs = m_limits.transferMs;
    limits.bodyTimeoutMs = 0;  // a large file may take long; a pause may not
    limits.maxBodyBytes = maxBytes;

    std::unique_ptr<SyncHttpClient> client = newPlainHttpClient();
    HttpResponse response;
    try {
        response = co_await sendHttpRequest(client.get(), request, "GET", QByteArray(), limits);
    } catch (const HttpError &error) {
        client->close();
        throw StorageTransferException(StorageTransferException::Direction::download, 0,
                                       QString::fromUtf8(error.what()), error.failure == HttpError::Failure::timeout);
    }
    client->close();
    // Only 200 will do: a 206 would carry a part of the object, which must not be taken for the
    // whole. The status is tested before the size, so an overlong error page is reported by its
    // status.
    if (response.status != 200)
        throw StorageTransferException(StorageTransferException::Direction::download, response.status,
                                       QStringLiteral("storage answered %1").arg(response.status));
    if (response.bodyTooLarge)
        throw StorageTransferException(StorageTransferException::Direction::download, response.status,
                                       QStringLiteral("the object is larger than %1 bytes").arg(maxBytes));
    // Moved, because the body may be large and a copy would hold it twice.
    co_return std::move(response.body);
}

// Returns the session token and keeps no copy, so the caller has to store it and pass it to later
// calls.
QCoro::Task<QString> SyncApi::login(QString email, QString password) const
{
    ordered_json body = ordered_json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    body["device"] = utf8(deviceName());
    const ordered_json reply = co_await json(QStringLiteral("/auth/login"), std::move(body));
    co_return requiredText(reply, "token");
}

// Takes a code besides the password. As with login the reply must contain a token, so a new
// account is signed in without a second call.
QCoro::Task<QString> SyncApi::registerAccount(QString email, QString code, QString password) const
{
    ordered_json body = ordered_json::object();
    body["email"] = utf8(email);
    body["code"] = utf8(code);
    body["password"] = utf8(password);
    body["device"] = utf8(deviceName());
    const ordered_json reply = co_await json(QStringLiteral("/auth/register"), std::move(body));
    co_return requiredText(reply, "token");
}

// Sends the password as "new_password" and returns a token like login does, so the caller can go
// on signed in.
QCoro::Task<QString> SyncApi::resetPassword(QString email, QString code, QString newPassword) const
{
    ordered_json body = ordered_json::object();
    body["email"] = utf8(email);
    body["code"] = utf8(code);
    body["new_password"] = utf8(newPassword);
    body["device"] = utf8(deviceName());
    const ordered_json reply = co_await json(QStringLiteral("/auth/reset"), std::move(body));
    co_return requiredText(reply, "token");
}

// The purpose is passed on as given, with no test here; a refusal such as "please wait before
// requesting another code" arrives as codeTooSoon.
QCoro::Task<> SyncApi::sendCode(QString email, QString purpose) const
{
    ordered_json body = ordered_json::object();
    body["email"] = utf8(email);
    body["purpose"] = utf8(purpose);
    co_await json(QStringLiteral("/auth/send-code"), std::move(body));
}

QCoro::Task<> SyncApi::logout(QString token) const
{
    // json() always posts an object, so a call without parameters sends {}. The token in the
    // header says which session ends.
    co_await json(QStringLiteral("/auth/logout"), ordered_json::object(), token);
}

// Needs the password as well as the token; a wrong one is refused by the service and arrives as
// wrongPassword or another refusal code.
QCoro::Task<> SyncApi::deleteAccount(QString token, QString password) const
{
    ordered_json body = ordered_json::object();
    body["password"] = utf8(password);
    co_await json(QStringLiteral("/account/delete"), std::move(body), token);
}

QCoro::Task<> SyncApi::unlinkGoogle(QString token, std::optional<QString> password) const
{
    // The member is left out when no password was given. An empty text, by contrast, would be sent
    // as such.
    ordered_json body = ordered_json::object();
    if (password)
        body["password"] = utf8(*password);
    co_await json(QStringLiteral("/account/unlink/google"), std::move(body), token);
}

// The language comes from the caller and not from the current interface language, while version
// and platform are filled in here. "contact" is sent empty.
QCoro::Task<> SyncApi::sendFeedback(QString token, QString lang, QString message) const
{
    ordered_json body = ordered_json::object();
    body["message"] = utf8(message);
    body["contact"] = "";
    body["app_version"] = utf8(appVersion());
    body["platform"] = utf8(appPlatformKey());
    body["lang"] = utf8(lang);
    co_await json(QStringLiteral("/feedback"), std::move(body), token);
}

QCoro::Task<QList<FeedbackItem>> SyncApi::myFeedback(QString token) const
{
    const QByteArray reply = co_await request("GET", QStringLiteral("/feedback/mine"), token);
    // Parsed without objectOf(), because the shape of this reply is for listFromJson to judge.
    co_return FeedbackItem::listFromJson(jsonreading::parse(reply));
}

QCoro::Task<> SyncApi::markFeedbackSeen(QString token) const
{
    // Names no items: the empty object and the token are all that is sent.
    co_await json(QStringLiteral("/feedback/seen"), ordered_json::object(), token);
}

// Needs no session. A missing or empty nonce fails like any other unusable sign-in reply.
QCoro::Task<QString> SyncApi::googleNonce() const
{
    const ordered_json reply = co_await json(QStringLiteral("/auth/google/nonce"), ordered_json::object());
    co_return authText(reply, "nonce");
}

// Starts a sign-in in the browser. The provider becomes part of the path, so "google" posts to
// /auth/google/web/start. Password and token are optional and go out only when the caller has
// them.
QCoro::Task<GoogleWebStart> SyncApi::webStart(QString provider, QString appChallenge, GoogleAuthIntent intent,
                                              std::optional<QString> password, std::optional<QString> token) const
{
    ordered_json body = ordered_json::object();
    body["edition"] = "global";
    body["intent"] = utf8(googleAuthIntentName(intent));
    body["app_challenge"] = utf8(appChallenge);
    body["device"] = utf8(deviceName());
    body["locale"] = utf8(appLangInfo(Lang::current()).code);
    if (password)
        body["password"] = utf8(*password);
    // "app_package" names the calling package on platforms that have one; this one has none.
    const ordered_json reply =
        co_await json(QStringLiteral("/auth/%1/web/start").arg(provider), std::move(body), token);
    // Both texts must be there and not empty. The flow id is what the later redeem, probe and
    // confirm calls send back, so a start without it could not be finished.
    co_return GoogleWebStart{authText(reply, "flow_id"), authText(reply, "auth_url")};
}

QCoro::Task<GoogleWebStart> SyncApi::googleWebStart(QString appChallenge, GoogleAuthIntent intent,
                                                    std::optional<QString> password, std::optional<QString> token) const
{
    // Only fixes the provider; the parameters move into webStart's own, so the returned task does
    // not depend on this call's locals.
    return webStart(QStringLiteral("google"), std::move(appChallenge), intent, std::move(password), std::move(token));
}

QCoro::Task<GoogleWebStart> SyncApi::appleWebStart(QString appChallenge, GoogleAuthIntent intent,
                                                   std::optional<QString> password, std::optional<QString> token) const
{
    // Apple shares the Google types and the reply checks, so a change in webStart affects both
    // providers.
    return webStart(QStringLiteral("apple"), std::move(appChallenge), intent, std::move(password), std::move(token));
}

// Fetches the outcome of a browser sign-in. Redeeming, probing and confirming all post to the same
// path, and the service tells them apart by the members of the body.
QCoro::Task<GoogleRedeemResponse> SyncApi::webRedeem(QString provider, QString flowId, QString code,
                                                     QString appVerifier) const
{
    ordered_json body = ordered_json::object();
    body["flow_id"] = utf8(flowId);
    // With a code the body has "code"; with an empty one it has "claim": true instead. The two are
    // never sent together.
    if (!code.isEmpty())
        body["code"] = utf8(code);
    else
        body["claim"] = true;
    body["app_verifier"] = utf8(appVerifier);
    const ordered_json reply = co_await json(QStringLiteral("/auth/%1/web/redeem").arg(provider), std::move(body));
    // A result of pendingConfirm carries an address and no session; only signedIn has one.
    co_return redeemResponse(reply);
}

QCoro::Task<GoogleRedeemResponse> SyncApi::googleWebRedeem(QString flowId, QString code, QString appVerifier) const
{
    return webRedeem(QStringLiteral("google"), std::move(flowId), std::move(code), std::move(appVerifier));
}

QCoro::Task<GoogleRedeemResponse> SyncApi::appleWebRedeem(QString flowId, QString code, QString appVerifier) const
{
    return webRedeem(QStringLiteral("apple"), std::move(flowId), std::move(code), std::move(appVerifier));
}

// Asks how a flow stands and returns the status as the service wrote it, without mapping it to
// GoogleRedeemStatus, so callers must expect words unknown to them.
QCoro::Task<QString> SyncApi::webProbe(QString provider, QString flowId, QString appVerifier) const
{
    ordered_json body = ordered_json::object();
    body["flow_id"] = utf8(flowId);
    body["app_verifier"] = utf8(appVerifier);
    body["probe"] = true;
    const ordered_json reply = co_await json(QStringLiteral("/auth/%1/web/redeem").arg(provider), std::move(body));
    const std::optional<QString> status = textMember(reply, "status");
    // Stricter than webRedeem, where a missing status leads to the signed-in case: a probe has
    // nothing else to return.
    if (!status)
        unexpectedAuthReply();
    co_return *status;
}

QCoro::Task<QString> SyncApi::googleWebProbe(QString flowId, QString appVerifier) const
{
    // Same flow id and verifier as for the redeem call; no account token is sent.
    return webProbe(QStringLiteral("google"), std::move(flowId), std::move(appVerifier));
}

QCoro::Task<QString> SyncApi::appleWebProbe(QString flowId, QString appVerifier) const
{
    return webProbe(QStringLiteral("apple"), std::move(flowId), std::move(appVerifier));
}

// Confirms a flow for a signed-in account. Unlike redeeming and probing it sends the account
// token, and it returns nothing: a refusal is the only sign that it did not work.
QCoro::Task<> SyncApi::webConfirm(QString provider, QString token, QString flowId, QString appVerifier) const
{
    ordered_json body = ordered_json::object();
    body["flow_id"] = utf8(flowId);
    body["app_verifier"] = utf8(appVerifier);
    body["confirm"] = true;
    co_await json(QStringLiteral("/auth/%1/web/redeem").arg(provider), std::move(body), token);
}

QCoro::Task<> SyncApi::googleWebConfirm(QString token, QString flowId, QString appVerifier) const
{
    // The token comes first here, before the flow id. All three are plain texts, so the compiler
    // would not notice a swapped order.
    return webConfirm(QStringLiteral("google"), std::move(token), std::move(flowId), std::move(appVerifier));
}

QCoro::Task<> SyncApi::appleWebConfirm(QString token, QString flowId, QString appVerifier) const
{
    // Posts to /auth/apple/web/redeem with the same body as the Google call.
    return webConfirm(QStringLiteral("apple"), std::move(token), std::move(flowId), std::move(appVerifier));
}
