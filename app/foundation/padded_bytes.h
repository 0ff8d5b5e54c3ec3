#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

// Read-only bytes followed by at least a given number of zero bytes (what parsers that read
// ahead in blocks need): a file mapped into memory, which shares the page cache and copies
// nothing, or a copy of bytes held elsewhere. Files are replaced by renaming a new file over
// them, so a mapped file keeps its content.
class PaddedBytes {
public:
    PaddedBytes(const PaddedBytes &) = delete;
    PaddedBytes &operator=(const PaddedBytes &) = delete;
    ~PaddedBytes();

    // Maps the file. Throws StorageError when it cannot be opened or mapped.
    static std::shared_ptr<const PaddedBytes> mapFile(const QString &path, size_t padding);
    static std::shared_ptr<const PaddedBytes> copyOf(const QByteArray &bytes, size_t padding);

    const char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    PaddedBytes() = default;

    const char *m_data = "";
    size_t m_size = 0;
    void *m_region = nullptr;  // the mapping, when mapped
    size_t m_regionSize = 0;
    QByteArray m_copy;  // the bytes and their padding, when copied
};
