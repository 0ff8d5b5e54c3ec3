/*
 * Maps system errors to storage reasons and supplies the default PhraseStorage operations. A
 * subclass needs only read and write: readUtf8 converts what read gives, readPadded copies what
 * readUtf8 gives, and writeUtf8 decodes the produced bytes for write. Overriding readUtf8
 * therefore changes readPadded too.
 */
#include "foundation/phrase_storage.h"

#include "foundation/padded_bytes.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

AppError::Reason storageReasonFor(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return AppError::Reason::diskFull;
    case EACCES:
    case EPERM:
        return AppError::Reason::noPermission;
    case EROFS:
        return AppError::Reason::readOnly;
    case ENOENT:
        return AppError::Reason::missing;
    default:
        return AppError::Reason::ioError;
    }
}

StorageError::StorageError(int error, const QString &what)
    : AppError(storageReasonFor(error), what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
{
}

AppError::Reason storageReasonFor(const QFileDevice &file, int error)
{
    // A known errno wins because it tells causes apart, such as ENOSPC as diskFull; the file's own
    // error only separates permission from the rest.
    if (error != 0)
        return storageReasonFor(error);
    return file.error() == QFileDevice::PermissionsError ? AppError::Reason::noPermission : AppError::Reason::ioError;
}

StorageError::StorageError(const QFileDevice &file, int error, const QString &what)
    : AppError(storageReasonFor(file, error), what + QStringLiteral(": ") + file.errorString())
{
}

QCoro::Task<std::optional<QByteArray>> PhraseStorage::readUtf8()
{
    const std::optional<QString> text = co_await read();
    if (!text)
        co_return std::nullopt;
    co_return text->toUtf8();
}

QCoro::Task<> PhraseStorage::writeUtf8(std::function<QByteArray()> produce)
{
    const QByteArray bytes = produce();
    // Bytes that are not valid UTF-8 become replacement characters here, so they would not be
    // stored unchanged.
    QString text = QString::fromUtf8(bytes);
    co_await write(std::move(text));
}

QCoro::Task<> PhraseStorage::remove()
{
    throw StorageError(AppError::Reason::ioError, QStringLiteral("cannot delete ") + location());
    // Never reached, but it makes this a coroutine, so the error is delivered through the task.
    co_return;
}

QCoro::Task<std::shared_ptr<const PaddedBytes>> PhraseStorage::readPadded(size_t padding)
{
    const std::optional<QByteArray> bytes = co_await readUtf8();
    // Null means nothing stored; an empty document gives a non-null object of size 0.
    if (!bytes)
        co_return std::shared_ptr<const PaddedBytes>();
    co_return PaddedBytes::copyOf(*bytes, padding);
}
