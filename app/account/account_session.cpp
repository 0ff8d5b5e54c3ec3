/*
 * Carries the cloud sign-in through its changes and runs the account calls to the service. The
 * ways of signing in meet in signedInAs(); sign-out, deletion and a 401 on feedback meet in
 * clearLogin(); both raise m_generation. Deletion, the account refresh and feedback note the
 * generation before they ask the service and compare it afterwards, so a late answer cannot alter
 * a newer sign-in. A change is made in memory first, then written through the host, and the
 * screens are told once the write has ended. The session can be destroyed during an await, which
 * is what the QPointer tests are for.
 */
#include "account/account_session.h"

#include "foundation/detached.h"
#include "foundation/shared_completion.h"
#include "foundation/timing.h"
#include "l10n/lang.h"
#include "sync/sync_api.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace {

QString normalizedEmail(const QString &email) { return email.trimmed().toLower(); }

// Signs in with the token the service answers, unless the session went away meanwhile.
QCoro::Task<> signInOnAnswer(QPointer<AccountSession> self, QCoro::Task<QString> answer, QString email)
{
    // A service failure is thrown here, before signedInAs() runs, so the previous sign-in stays
    // untouched.
    const QString token = co_await answer;
    if (self)
        co_await self->signedInAs(email, token);
}

}  // namespace

AccountSession::AccountSession(SyncApi *api, std::shared_ptr<Clock> clock, AccountSessionHost *host, QObject *parent)
    : QObject(parent), m_api(api), m_clock(std::move(clock)), m_host(host)
{
}

AccountSession::~AccountSession() = default;

void AccountSession::restore(std::optional<QString> email, std::optional<QString> token, bool guestMode,
                             std::optional<AccountInfo> info)
{
    m_email = email ? std::optional(normalizedEmail(*email)) : std::nullopt;
    m_token = std::move(token);
    m_guestMode = guestMode;
    m_info = std::move(info);
}

QCoro::Task<> AccountSession::signedInAs(QString email, QString token)
{
    QPointer<AccountSession> self(this);
    const QString e = normalizedEmail(email);
    // Has to be worked out before the members are overwritten. Without a token it is false even
    // for an equal e-mail, so signing in after a sign-out counts as a new start.
    const bool same = m_token && m_email == e;
    const int generation = ++m_generation;
    m_email = e;
    m_token = token;
    m_signedInAt = m_clock->now();
    // The record belongs to the previous account; the same account keeps its own until the next
    // refresh.
    if (!same)
        m_info.reset();
    m_guestMode = false;
    // The host adjusts its sync state before the write below, so the file is written after both
    // sides have changed.
    m_host->sessionStarted(same);
    QFuture<void> written = m_host->persistSession();
    co_await written;
    if (!self)
        co_return;
    // A second sign-in or a sign-out may have happened during the write. That later change does
    // its own notifying, so this one stays silent.
    if (!m_host->wiping() && m_generation == generation) {
        m_host->notifySession();
        m_host->syncForSession();
    }
}

QCoro::Task<> AccountSession::login(QString email, QString password)
{
    const QString e = normalizedEmail(email);
    // This method is no coroutine itself: it makes the service call directly and hands the answer
    // to signInOnAnswer(), which holds the session only through a QPointer.
    QCoro::Task<QString> answer = m_api->login(e, password);
    return signInOnAnswer(this, std::move(answer), e);
}

QCoro::Task<> AccountSession::registerAccount(QString email, QString code, QString password)
{
    const QString e = normalizedEmail(email);
    QCoro::Task<QString> answer = m_api->registerAccount(e, code.trimmed(), password);
    return signInOnAnswer(this, std::move(answer), e);
}

QCoro::Task<> AccountSession::resetPassword(QString email, QString code, QString newPassword)
{
    const QString e = normalizedEmail(email);
    QCoro::Task<QString> answer = m_api->resetPassword(e, code.trimmed(), newPassword);
    return signInOnAnswer(this, std::move(answer), e);
}

QCoro::Task<> AccountSession::sendCode(QString email, bool isReset)
{
    co_await m_api->sendCode(normalizedEmail(email), isReset ? QStringLiteral("reset") : QStringLiteral("register"));
}

QCoro::Task<> AccountSession::signInWithGoogle(GoogleSession session)
{
    // The Google session already carries a token, so no further service call is needed to adopt
    // it.
    co_await signedInAs(session.email, session.token);
}

QCoro::Task<> AccountSession::enterGuest()
{
    QPointer<AccountSession> self(this);
    m_guestMode = true;
    co_await m_host->sessionEnteredGuest();
    if (!self)
        co_return;
    QFuture<void> written = m_host->persistSession();
    co_await written;
    if (self)
        m_host->notifySession();
}

void AccountSession::clearLogin()
{
    // Raised first, so work still waiting on the service for the old sign-in fails its generation
    // test when it resumes.
    ++m_generation;
    m_token.reset();
    m_signedInAt.reset();
    m_email.reset();
    m_guestMode = false;
    m_info.reset();
    m_host->sessionForgotten();
}

QCoro::Task<> AccountSession::signOut()
{
    QPointer<AccountSession> self(this);
    // Copied out because clearLogin() empties m_token and the logout call still needs it.
    const std::optional<QString> token = m_token;
    clearLogin();
    QFuture<void> written = m_host->persistSession();
    co_await written;
    if (self)
        m_host->notifySession();
    // (The platform's Google sign-in has nothing to sign out of here.)
    if (token && m_api) {
        try {
            co_await m_api->logout(*token);
        } catch (const std::exception &) {
            // The device is signed out already; the service's answer changes nothing.
        }
    }
}

QCoro::Task<> AccountSession::deleteAccount(QString password)
{
    QPointer<AccountSession> self(this);
    if (!m_token)
        co_return;
    const int generation = m_generation;
    // A refusal is thrown from here and leaves the sign-in in place; only a successful deletion
    // reaches clearLogin().
    co_await m_api->deleteAccount(*m_token, password);
    if (!self || m_host->wiping() || m_generation != generation)
        co_return;
    clearLogin();
    QFuture<void> written = m_host->persistSession();
    co_await written;
    if (self)
        m_host->notifySession();
}

QCoro::Task<> AccountSession::refreshAccount()
{
    if (!m_token || m_host->wiping() || !m_api)
        co_return;
    // Only a refresh started under the present generation is joined. One left over from an earlier
    // sign-in would drop its answer, so a new one is started beside it.
    if (m_refreshing && m_refreshGeneration == m_generation) {
        co_await SharedCompletion::wait(m_refreshing);
        co_return;
    }
    auto done = std::make_shared<SharedCompletion>();
    // Both members are set before the launch, so a call that arrives while the request is under
    // way finds it and joins.
    m_refreshing = done;
    m_refreshGeneration = m_generation;
    // The lambda captures nothing and takes everything as parameters: those are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    launchDetached(
        [](QPointer<AccountSession> self, QString token, int generation,
           std::shared_ptr<SharedCompletion> done) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                if (self)
                    co_await self->refreshAccountFor(token, generation);
            } catch (...) {
                failure = std::current_exception();
            }
            done->finish(failure);
            // A newer refresh may have taken the place of this one, and its entry must stay.
            if (self && self->m_refreshing == done)
                self->m_refreshing.reset();
        }(this, *m_token, m_generation, done),
        QStringLiteral("account refresh"));
    co_await SharedCompletion::wait(done);
}

QCoro::Task<> AccountSession::refreshSettled()
{
    if (m_refreshing)
        co_await SharedCompletion::waitQuietly(m_refreshing);
}

QCoro::Task<> AccountSession::refreshAccountFor(QString token, int generation)
{
    QPointer<AccountSession> self(this);
    if (m_host->wiping() || m_generation != generation)
        co_return;
    std::optional<AccountInfo> info;
    std::exception_ptr failure;
    try {
        info = co_await m_api->accountInfo(token);
    } catch (...) {
        // The failure is kept and not thrown yet, because one that belongs to an outdated sign-in
        // is dropped by the test below.
        failure = std::current_exception();
    }
    if (!self || m_host->wiping() || m_generation != generation)
        co_return;
    if (failure)
        std::rethrow_exception(failure);
    m_info = info;
    QFuture<void> written = m_host->persistSession();
    co_await written;
}

bool AccountSession::recentlySignedIn() const
{
    if (!m_token || !m_signedInAt)
        return false;
    // With the limit of 300000 ms, a sign-in exactly 300000 ms old still counts and one of 300001
    // ms does not.
    return m_signedInAt->msecsTo(m_clock->now()) <= kRecentSignInMs;
}

QCoro::Task<> AccountSession::sendFeedback(QString message)
{
    QPointer<AccountSession> self(this);
    if (!m_token)
        throw AppError(AppError::Reason::feedbackNeedsSignIn, QStringLiteral("feedback needs a sign-in"));
    const int generation = m_generation;
    const QString code = appLangInfo(Lang::current()).code;
    std::exception_ptr failure;
    std::optional<SyncApiException> refusal;
    try {
        co_await m_api->sendFeedback(*m_token, code, message);
    } catch (const SyncApiException &e) {
        failure = std::current_exception();
        // Kept for use after the handler, since C++ allows no co_await inside a catch block.
        refusal = e;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (self && refusal && refusal->status() == 401 && !m_host->wiping() && m_generation == generation) {
        clearLogin();
        // clearLogin() raises the generation by exactly one, say from 4 to 5. If the host's
        // sessionForgotten() led to another sign-in, it would be 6 or more, and the old refusal
        // must not be shown for that one.
        if (m_generation == generation + 1) {
            m_host->sessionEndedWith(*refusal);
            QFuture<void> written = m_host->persistSession();
            co_await written;
            if (self)
                m_host->notifySession();
        }
    }
    // The caller gets the original failure whether or not it ended the sign-in.
    std::rethrow_exception(failure);
}

QCoro::Task<QList<FeedbackItem>> AccountSession::myFeedback()
{
    if (!m_token)
        co_return QList<FeedbackItem>();
    const QList<FeedbackItem> items = co_await m_api->myFeedback(*m_token);
    co_return items;
}

QCoro::Task<> AccountSession::markFeedbackSeen()
{
    QPointer<AccountSession> self(this);
    if (!m_token)
        co_return;
    co_await m_api->markFeedbackSeen(*m_token);
    if (!self)
        co_return;
    // Fetches the record again so that the unread count comes from the service instead of being
    // set to zero here.
    co_await refreshAccount();
    if (self)
        m_host->notifySession();
}
