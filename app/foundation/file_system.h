#pragma once

#include <QByteArray>
#include <QString>

// File-system steps that never follow a symbolic link where a planted one could send a write or a
// deletion outside the program's own folders, and never wait on a FIFO or device. Blocking calls:
// run them on a worker where the caller is the UI thread.

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
};

// What a folder opened below must be besides a real folder.
enum class Ownership {
    any,            // nothing more
    user,           // it belongs to the user
    privateToUser,  // it belongs to the user and gives the group and others no access
};

// Whether another program would run the file rather than open it: a launcher (".desktop") or
// anything with an execute bit. Such files are never handed to the desktop to open.
bool isLaunchable(const QString &path);

// The text of an errno value.
QString errnoText(int error);

// Opens a folder, refusing a symbolic link in the last part of the path and a folder that does
// not meet `need`. An invalid handle on failure; errno is kept (ENOENT for a missing folder) and
// the reason is put in *why.
UniqueFd openDirectory(const QString &path, Ownership need, QString *why = nullptr);
// The same for the entry `name` of an open folder.
UniqueFd openDirectoryAt(int dirfd, const QByteArray &name, Ownership need, QString *why = nullptr);

// Opens a file for reading only when it is a regular file: a FIFO, device or folder is refused at
// once instead of being waited on, and with followLinks false a symbolic link is refused too. An
// invalid handle on failure, with the reason in *why.
UniqueFd openRegularFile(const QString &path, bool followLinks, QString *why = nullptr);
// The same for the entry `name` of an open folder; links are never followed.
UniqueFd openRegularFileAt(int dirfd, const QByteArray &name, QString *why = nullptr);

// Copies everything readable from `from` into `to`. With a cap of zero or more, stops as soon as
// more than cap bytes came (tooBig). `error` holds the errno value of a failed read or write.
struct CopyOutcome {
    enum Status { ok, tooBig, readFailed, writeFailed } status = ok;
    qint64 bytes = 0;
    int error = 0;
};
CopyOutcome copyData(int from, int to, qint64 cap = -1);

// Removes the entry `name` of an open folder: a real folder with everything in it, anything else
// (links included) by unlinking it; a link is never followed. True also when nothing was there.
bool removeEntryAt(int dirfd, const char *name);
// Removes a path the same way: the last part of the path is never followed.
bool removeTreeNoFollow(const QString &path);

// Takes group and other access away from a real folder of the user's (a 0755 folder becomes
// 0700). A link or a folder of another user is left alone. False when the change failed.
bool restrictToUser(const QString &path);
