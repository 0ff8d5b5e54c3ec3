/*
 * Keeps a yes-or-no marker as the text of one small storage file. Writing the JSON text sets it,
 * writing an empty text releases it, and reading tests for text that is not blank without parsing
 * it, so even {"blocked":false} would block.
 */
#include "data/sample_seed_gate.h"

#include "foundation/file_storage.h"
#include "foundation/logging.h"

SampleSeedGate::SampleSeedGate()
    : SampleSeedGate(std::make_shared<FileStorage>(QStringLiteral("sample_seed_blocked.json")))
{
}

SampleSeedGate::SampleSeedGate(std::shared_ptr<PhraseStorage> storage) : m_storage(std::move(storage)) {}

QCoro::Task<bool> SampleSeedGate::blocked()
{
    // The coroutine holds its own share of the storage, which therefore outlives the gate if that
    // is destroyed during the read.
    std::shared_ptr<PhraseStorage> storage = m_storage;
    try {
        const std::optional<QString> text = co_await storage->read();
        co_return text && !text->trimmed().isEmpty();
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "SampleSeedGate: marker not readable: %s", e.what());
        co_return false;
    }
}

namespace {
const char kBlocked[] = "{\"blocked\":true}";
}

QCoro::Task<> SampleSeedGate::block()
{
    std::shared_ptr<PhraseStorage> storage = m_storage;
    QCoro::Task<> writing = storage->write(QString::fromLatin1(kBlocked));
    co_await writing;
}

void SampleSeedGate::blockNow(const QString &path) { FileStorage::writeFileNow(path, QByteArray(kBlocked)); }

QCoro::Task<> SampleSeedGate::clear()
{
    std::shared_ptr<PhraseStorage> storage = m_storage;
    try {
        co_await storage->write(QString());
    } catch (const std::exception &e) {
        qCWarning(lcStorage, "SampleSeedGate: marker not cleared: %s", e.what());
    }
}
