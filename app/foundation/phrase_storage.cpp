#include "foundation/phrase_storage.h"

#include "foundation/padded_bytes.h"

QCoro::Task<std::optional<QByteArray>> PhraseStorage::readUtf8()
{
    const std::optional<QString> text = co_await read();
    if (!text)
        co_return std::nullopt;
    co_return text->toUtf8();
}

QCoro::Task<> PhraseStorage::writeUtf8(std::function<QByteArray()> produce)
{
    const QByteArray bytes = produce();
    QString text = QString::fromUtf8(bytes);
    co_await write(std::move(text));
}

QCoro::Task<std::shared_ptr<const PaddedBytes>> PhraseStorage::readPadded(size_t padding)
{
    const std::optional<QByteArray> bytes = co_await readUtf8();
    if (!bytes)
        co_return std::shared_ptr<const PaddedBytes>();
    co_return PaddedBytes::copyOf(*bytes, padding);
}
