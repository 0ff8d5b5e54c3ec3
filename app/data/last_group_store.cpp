/*
 * Keeps one id as the whole text of the storage and catches every std::exception from it: a failed
 * write ends in a logged warning, a failed read in no value, like a blank text.
 */
#include "data/last_group_store.h"
#include "foundation/logging.h"

#include <QDebug>

LastGroupStore::LastGroupStore(std::shared_ptr<PhraseStorage> storage) : m_storage(std::move(storage)) {}

QCoro::Task<> LastGroupStore::save(QString groupId)
{
    try {
        co_await m_storage->write(groupId);
    } catch (const std::exception &e) {
        qCWarning(lcStorage) << "last group not saved:" << e.what();
    }
}

QCoro::Task<std::optional<QString>> LastGroupStore::load()
{
    try {
        const std::optional<QString> text = co_await m_storage->read();
        if (!text)
            co_return std::nullopt;
        const QString id = text->trimmed();
        if (id.isEmpty())
            co_return std::nullopt;
        co_return id;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}
