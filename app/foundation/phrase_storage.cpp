#include "foundation/phrase_storage.h"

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
