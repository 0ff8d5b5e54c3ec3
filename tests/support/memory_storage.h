#pragma once

#include "foundation/phrase_storage.h"

// A stored document kept in memory, counting its writes.
class MemoryStorage final : public PhraseStorage {
public:
    std::optional<QString> text;
    int writes = 0;
    int removes = 0;
    // A copy: GCC 12 would move the member out of a plain "co_return text".
    QCoro::Task<std::optional<QString>> read() override { co_return std::optional<QString>(text); }
    QCoro::Task<> write(QString t) override
    {
        ++writes;
        text = t;
        co_return;
    }
    QCoro::Task<> remove() override
    {
        ++removes;
        text.reset();
        co_return;
    }
};
