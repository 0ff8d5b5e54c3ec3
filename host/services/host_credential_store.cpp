/*
 * Each operation builds a QtKeychain job, starts it, suspends until the job's finished signal and
 * then turns its error code into a value or an exception. A missing entry is an ordinary outcome:
 * read gives nullopt and remove succeeds. Other errors throw std::runtime_error with the job's own
 * error text.
 */
#include "host/services/host_credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QPointer>

#include <memory>
#include <stdexcept>

namespace {

struct JobDeleter {
    // Deferred, because the coroutine can resume from inside the job's finished signal, where
    // deleting the sender at once would break the emission.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <typename J> JobPtr<J> makeJob(const QString &service, const QString &key)
{
    JobPtr<J> job(new J(service));
    // With auto-delete on, the job would delete itself after finishing, although JobPtr owns it
    // and its error and text are read afterwards.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char *what, const QKeychain::Job &job)
{
    throw std::runtime_error(std::string(what) + ": " + job.errorString().toStdString());
}

}  // namespace

QCoro::Task<std::optional<QString>> HostCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("reading the credential store failed", *job);
    co_return job->textData();
}

QCoro::Task<> HostCredentialStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        fail("writing the credential store failed", *job);
}

QCoro::Task<> HostCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("removing from the credential store failed", *job);
}
