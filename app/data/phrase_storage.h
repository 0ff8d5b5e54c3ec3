#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

// A failure of reading or writing a stored document (no permission, disk full, invalid UTF-8...).
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stored text document, read and written whole.
class PhraseStorage {
public:
    virtual ~PhraseStorage() = default;
    // The stored text, or nothing when nothing is stored. Throws StorageError.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Replaces the stored text. Throws StorageError.
    virtual QCoro::Task<> write(QString text) = 0;
};
