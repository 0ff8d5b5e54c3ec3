/*
 * Decides an attachment's kind from its file name alone, never its bytes, by looking up the ending
 * in two fixed lists.
 */
#include "data/phrase_attachments.h"

QString AttachmentRules::extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1).toLower();
}

std::optional<AttachmentKind> AttachmentRules::kindOf(const QString &fileName)
{
    // Entries must be lower case without the dot: extensionOf turns "a.b.MP4" into "mp4", and the
    // match is exact.
    static const QStringList videos = {"mp4", "mov", "m4v", "3gp", "webm", "mkv"};
    static const QStringList documents = {"doc", "docx", "pdf", "xls", "xlsx"};
    const QString ext = extensionOf(fileName);
    if (videos.contains(ext))
        return AttachmentKind::video;
    if (documents.contains(ext))
        return AttachmentKind::file;
    return std::nullopt;
}
