#pragma once

#include "foundation/phrase_storage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The group last selected on the Phrases tab ("last_group.txt").
class LastGroupStore {
public:
    explicit LastGroupStore(std::shared_ptr<PhraseStorage> storage);

    // Writes the id as the whole file; never fails.
    QCoro::Task<> save(QString groupId);
    // The stored id without surrounding white space; nothing when missing, blank or unreadable.
    QCoro::Task<std::optional<QString>> load();

private:
    std::shared_ptr<PhraseStorage> m_storage;
};
