#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// One filter of a file dialog: a label and the file extensions (without dot), MIME types and
// type identifiers it admits.
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    QStringList mimeTypes;
    QStringList uniformTypeIdentifiers;
};

// Native file dialogs.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // Paths of the chosen files; empty when the dialog was cancelled.
    virtual QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) = 0;
    // The chosen save path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QList<FileTypeGroup> groups) = 0;
    // The chosen folder, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickDirectory() = 0;
};
