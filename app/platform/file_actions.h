#pragma once

#include "foundation/app_error.h"
#include "foundation/timing.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class BinaryMessenger;
class MethodChannel;
class ServiceRegistry;
class ShareSheet;

// Bringing a cloud file onto the device failed. The message is finished and shown unchanged
// (userMessage()).
class FileDownloadException : public AppError {
public:
    explicit FileDownloadException(const QString &message) : AppError(Kind::network, message, message) {}
};

// How a drag-out ended: the host began no drag, the file was dropped on a target that took it,
// or the drag ended without a drop (or no end arrived in time).
enum class DragOutcome { failed, dropped, cancelled };

// The host client of file sending. It stages files before they leave the program: a copy under the
// name the user sees, in the send folder the host names ("sendDir" on "quipnest/clipboard"), one
// sub-folder per source file (the copying itself is platform/file_staging). The staged copy is then
// put on the clipboard ("copyFile"), shown in the file manager ("reveal"), shared, or dragged out
// ("startDrag", ended by the host's "dragEnded").
//
// The start-up makes the one the program uses; tests make their own with fakes.
class FileActions : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        BinaryMessenger *messenger = nullptr;  // the App's end; "quipnest/clipboard" goes through it
        ServiceRegistry *services = nullptr;   // where the share sheet is looked up
        std::shared_ptr<Clock> clock;          // the system clock when empty
        std::shared_ptr<TimerFactory> timers;  // Qt timers when empty
    };

    explicit FileActions(Dependencies deps, QObject *parent = nullptr);
    ~FileActions() override;

    static bool isDesktop() { return true; }
    static bool isWindows() { return false; }

    // Stages source under displayName and gives the staged copy's path. Concurrent calls with the
    // same source and name share one copy. Throws filestaging::UnsafeFolderError when the send
    // folder is not private to the user, AppError (storage) when the copy fails.
    QCoro::Task<QString> prepare(QString source, QString displayName);
    // Deletes every staged copy of source. Never fails.
    QCoro::Task<> forgetCopies(QString source);

    // Host "copyFile": the staged file (and its picture data) on the clipboard.
    QCoro::Task<bool> copyPrepared(QString stagedPath, bool isImage);
    // Host "reveal": the file manager shows the staged file.
    QCoro::Task<bool> revealPrepared(QString stagedPath);
    // The share sheet with this one file; false only when the user dismissed it.
    QCoro::Task<bool> sharePrepared(QString stagedPath, QString displayName);
    // Host "startDrag"; waits for the host's "dragEnded" (at most 600 seconds).
    QCoro::Task<DragOutcome> startDragPrepared(QString stagedPath);

    // The send folder (asked of the host once, then cached).
    QCoro::Task<QString> sendFolder();

    // The sub-folder name of a source path: 64-bit FNV-1a over its UTF-16 code units, 16 hex digits.
    static QString dirKey(const QString &path);
    // The file name a display name is staged under: "/" and "\" become "_"; an empty name, "." or
    // ".." falls back to the source's own file name.
    static QString stagedFileName(const QString &displayName, const QString &sourcePath);

    static constexpr int kDragTimeoutMs = 600 * 1000;
    static constexpr qint64 kMaxAgeMs = 24LL * 60 * 60 * 1000;

private:
    QCoro::Task<QString> prepareNow(QString source, QString displayName);
    void installNativeHandler();
    void finishPendingDrag(bool dropped);

    struct PendingDrag;

    Dependencies m_deps;
    std::unique_ptr<MethodChannel> m_channel;
    QString m_root;
    bool m_cleanupDone = false;
    bool m_handlerInstalled = false;
    QHash<QString, QFuture<QString>> m_inflight;
    std::shared_ptr<PendingDrag> m_pendingDrag;
};
