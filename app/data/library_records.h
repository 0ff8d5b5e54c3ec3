#pragma once

#include "foundation/app_error.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

// The two file collections beside the phrase library.
enum class LibraryKind { image, doc };

// "image" / "doc".
QString libraryKindName(LibraryKind kind);
// "image_library" / "doc_library": the index file is this + ".json", the folder carries this name.
QString libraryBaseName(LibraryKind kind);
// Largest file addFileFromPath accepts: 10 MiB for pictures, 50 MiB for documents.
qint64 libraryFileCap(LibraryKind kind);

// Raised for an argument the library refuses (a file over the cap, a stored name that cannot be
// a file of the library folder).
class LibraryArgumentError : public AppError {
public:
    explicit LibraryArgumentError(const std::string &detail) : AppError(Kind::rejected, QString::fromStdString(detail))
    {
    }
};

class LibraryGroup {
public:
    LibraryGroup() = default;
    LibraryGroup(QString id, QString name) : m_id(std::move(id)), m_name(std::move(name)) {}

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }

    // {"id", "name"}.
    nlohmann::ordered_json toJson() const;
    // Both keys must be texts; nothing otherwise.
    static std::optional<LibraryGroup> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const LibraryGroup &) const = default;

private:
    QString m_id;
    QString m_name;
};

class LibraryItem {
public:
    LibraryItem() = default;
    LibraryItem(QString id, QString groupId, QString name, QString file, qint64 size, qint64 addedAt)
        : m_id(std::move(id)), m_groupId(std::move(groupId)), m_name(std::move(name)), m_file(std::move(file)),
          m_size(size), m_addedAt(addedAt)
    {
    }

    const QString &id() const { return m_id; }
    const QString &groupId() const { return m_groupId; }
    // Display name, normally with an extension.
    const QString &name() const { return m_name; }
    // Stored file name inside the library folder; never changes.
    const QString &file() const { return m_file; }
    qint64 size() const { return m_size; }
    // Milliseconds since the epoch.
    qint64 addedAt() const { return m_addedAt; }

    // The display name's extension, lower case, without the dot; empty when there is none.
    QString ext() const;

    LibraryItem copyWith(std::optional<QString> groupId = std::nullopt,
                         std::optional<QString> name = std::nullopt) const;

    // {"id", "groupId", "name", "file", "size", "addedAt"}.
    nlohmann::ordered_json toJson() const;
    // The first four keys must be texts; "size" and "addedAt" may be any number, truncated toward
    // zero (0 when absent or not a number). Nothing otherwise.
    static std::optional<LibraryItem> fromJson(const nlohmann::ordered_json &json);
    bool operator==(const LibraryItem &) const = default;

private:
    QString m_id;
    QString m_groupId;
    QString m_name;
    QString m_file;
    qint64 m_size = 0;
    qint64 m_addedAt = 0;
};
