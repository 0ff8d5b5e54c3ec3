#pragma once

#include "foundation/app_error.h"
#include "models/phrase.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

// File-type rules for attachments.
class AttachmentRules {
public:
    AttachmentRules() = delete;
    // The text after the last "." in lower case; empty when there is no "." or it ends the name.
    static QString extensionOf(const QString &fileName);
    // video for mp4, mov, m4v, 3gp, webm, mkv; file for doc, docx, pdf, xls, xlsx; else nothing.
    static std::optional<AttachmentKind> kindOf(const QString &fileName);

    static constexpr qint64 videoCap = 52'428'800;
    static constexpr qint64 documentCap = 20'971'520;
    static qint64 capFor(AttachmentKind kind) { return kind == AttachmentKind::video ? videoCap : documentCap; }
};

// A file refused as an attachment (AppError, rejected): over its size cap (reason
// attachmentTooBig, with the attachment's kind) or of an unsupported type (reason
// attachmentUnsupported).
class AttachmentRejected : public AppError {
public:
    static AttachmentRejected unsupported() { return AttachmentRejected(false, std::nullopt); }
    static AttachmentRejected tooBigFor(AttachmentKind kind) { return AttachmentRejected(true, kind); }

    bool tooBig() const { return m_tooBig; }
    std::optional<AttachmentKind> attachmentKind() const { return m_kind; }

private:
    AttachmentRejected(bool tooBig, std::optional<AttachmentKind> kind)
        : AppError(tooBig ? Reason::attachmentTooBig : Reason::attachmentUnsupported,
                   tooBig ? QStringLiteral("attachment too big") : QStringLiteral("attachment type not supported")),
          m_tooBig(tooBig), m_kind(kind)
    {
    }
    bool m_tooBig;
    std::optional<AttachmentKind> m_kind;
};
