#pragma once

#include "embedder/services/file_picker.h"
#include "widgets/dialogs.h"

#include <QList>
#include <QVariant>

#include <deque>
#include <memory>

// File dialogs for tests: every request is recorded and answered from a queue (a path, a list of
// paths for a dialog of several files, or a null QVariant for "cancelled"). An answer can be held
// open until the test resolves it. A request with no answer left is cancelled.
class ScriptedFilePicker final : public FilePicker {
public:
    struct Call {
        QString kind;  // "open", "save", "folder"
        QString suggestedName;
        QList<FileTypeGroup> groups;
    };

    void answer(const QString &path);
    void answerMany(const QStringList &paths);
    void cancel();
    std::shared_ptr<DialogAnswer> hold();

    const QList<Call> &calls() const { return m_calls; }

    QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QList<FileTypeGroup> groups) override;
    QCoro::Task<std::optional<QString>> pickDirectory() override;

private:
    QCoro::Task<QVariant> next(Call call);
    QList<Call> m_calls;
    std::deque<std::shared_ptr<DialogAnswer>> m_queue;
};
