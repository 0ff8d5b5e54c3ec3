#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "foundation/app_error.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

// A record read from JSON lacks a required key or has one of the wrong type.
class RecordFormatError : public AppError {
public:
    explicit RecordFormatError(const std::string &detail) : AppError(Kind::format, QString::fromStdString(detail)) {}
};

enum class AttachmentKind { file, video };

// "file" or "video": the form written in JSON.
QString attachmentKindName(AttachmentKind kind);
// "AttachmentKind.file" or "AttachmentKind.video".
QString attachmentKindText(AttachmentKind kind);

// A video or document kept beside a phrase in the picture folder.
class PhraseAttachment {
public:
    PhraseAttachment() = default;
    PhraseAttachment(QString name, AttachmentKind kind, QString title, qint64 size = 0);

    const QString &name() const { return m_name; }  // stored file name in the picture folder
    AttachmentKind kind() const { return m_kind; }
    const QString &title() const { return m_title; }  // shown to the user
    qint64 size() const { return m_size; }            // bytes; 0 when unknown

    struct Changes {
        std::optional<QString> name;
        std::optional<AttachmentKind> kind;
        std::optional<QString> title;
        std::optional<qint64> size;
    };
    PhraseAttachment copyWith(const Changes &changes) const;

    // {"name", "kind", "title", "size"}; "size" only when above 0.
    nlohmann::ordered_json toJson() const;
    // Lenient: nothing unless the value is a map with a non-empty "name"; never throws.
    static std::optional<PhraseAttachment> tryParse(const nlohmann::ordered_json &value);

    bool operator==(const PhraseAttachment &other) const = default;

private:
    QString m_name;
    AttachmentKind m_kind = AttachmentKind::file;
    QString m_title;
    qint64 m_size = 0;
};

size_t qHash(const PhraseAttachment &attachment, size_t seed = 0);

// What copyWith / updatePhrase change; members left empty keep their value.
struct PhraseChanges {
    std::optional<QString> content;
    std::optional<QStringList> images;
    std::optional<QList<PhraseAttachment>> attachments;
    std::optional<QString> groupId;
};

// One saved phrase. Immutable and cheap to copy (the data is shared). Equality is identity: two
// Phrase values are equal only when they are copies of the same record.
class Phrase {
public:
    Phrase();
    Phrase(QString id, QString groupId, QString content, QStringList images = {},
           QList<PhraseAttachment> attachments = {});

    const QString &id() const { return d->id; }
    const QString &groupId() const { return d->groupId; }
    const QString &content() const { return d->content; }    // exactly as entered
    const QStringList &images() const { return d->images; }  // stored picture names, in order
    const QList<PhraseAttachment> &attachments() const { return d->attachments; }
    // The content in lower case (what search matches against), made when first asked for (on any
    // thread), so that reading a library does not pay for it.
    const QString &lowerContent() const;

    // Pictures plus attachments.
    int fileCount() const { return int(d->images.size() + d->attachments.size()); }
    // The phrase's files in the picture folder: the pictures, then the attachments' stored names.
    QStringList sendFileNames() const;

    Phrase copyWith(const PhraseChanges &changes) const;

    // {"id", "groupId", "content", "images", "attachments"}; the lists only when not empty.
    nlohmann::ordered_json toJson() const;
    // Throws RecordFormatError when "id", "groupId" or "content" is missing or not a text.
    static Phrase fromJson(const nlohmann::ordered_json &value);

    bool operator==(const Phrase &other) const { return d == other.d; }

private:
    friend class PhraseBlock;
    struct Data {
        Data() = default;
        Data(QString id, QString groupId, QString content, QStringList images, QList<PhraseAttachment> attachments)
            : id(std::move(id)), groupId(std::move(groupId)), content(std::move(content)), images(std::move(images)),
              attachments(std::move(attachments))
        {
        }
        QString id;
        QString groupId;
        QString content;
        QStringList images;
        QList<PhraseAttachment> attachments;
        // 0 until lowerContent() makes lowerContent, 1 while it does, 2 once made.
        mutable std::atomic<int> lowerState = 0;
        mutable QString lowerContent;
    };
    explicit Phrase(std::shared_ptr<const Data> data) : d(std::move(data)) {}
    std::shared_ptr<const Data> d;
};

// A named group; top-level when it has no parent. Equality is identity (same id, name and parent
// are not enough to be the same group value; compare ids to find a group).
class PhraseGroup {
public:
    PhraseGroup() = default;
    PhraseGroup(QString id, QString name, std::optional<QString> parentId = std::nullopt);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const std::optional<QString> &parentId() const { return m_parentId; }
    bool isTopLevel() const { return !m_parentId.has_value(); }

    PhraseGroup copyWith(QString name) const;

    // {"id", "name", "parentId"}; "parentId" only when present.
    nlohmann::ordered_json toJson() const;
    // Throws RecordFormatError when "id" or "name" is missing or not a text, or "parentId" is
    // neither a text nor null.
    static PhraseGroup fromJson(const nlohmann::ordered_json &value);

    // Same id, name and parent.
    bool sameAs(const PhraseGroup &other) const
    {
        return m_id == other.m_id && m_name == other.m_name && m_parentId == other.m_parentId;
    }

private:
    QString m_id;
    QString m_name;
    std::optional<QString> m_parentId;
};

Q_DECLARE_METATYPE(PhraseAttachment)
Q_DECLARE_METATYPE(Phrase)
Q_DECLARE_METATYPE(PhraseGroup)
