#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

struct OpenFileResult {
    enum Type { done, noAppToOpen, fileNotFound, permissionDenied, error } type = error;
    QString message;
};

// Opens a local file with the default application for its type.
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual QCoro::Task<OpenFileResult> open(QString path) = 0;
};
