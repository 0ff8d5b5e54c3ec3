#pragma once

#include "foundation/phrase_storage.h"

// A stored document kept in memory, counting its writes.
class MemoryStorage final : public PhraseStorage {
public:
    std::optional<QString> text;
    int writes = 0;
    QCoro::Task<std::optional<QString>> read() override { co_return text; }
    QCoro::Task<> write(QString t) override
    {
        ++writes;
        text = t;
        co_return;
    }
};
