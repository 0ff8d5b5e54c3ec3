#pragma once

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

// A file refused as an attachment: over its size cap (tooBig, with its kind) or of an unsupported
// type. The text is technical; callers show their own message.
class AttachmentRejected : public std::exception {
public:
    static AttachmentRejected unsupported() { return AttachmentRejected(false, std::nullopt); }
    static AttachmentRejected tooBigFor(AttachmentKind kind) { return AttachmentRejected(true, kind); }

    bool tooBig() const { return m_tooBig; }
    std::optional<AttachmentKind> kind() const { return m_kind; }
    const char *what() const noexcept override
    {
        return m_tooBig ? "attachment too big" : "attachment type not supported";
    }

private:
    AttachmentRejected(bool tooBig, std::optional<AttachmentKind> kind) : m_tooBig(tooBig), m_kind(kind) {}
    bool m_tooBig;
    std::optional<AttachmentKind> m_kind;
};
