/*
 * Opens the floating window's own phrase and library stores on the shared data files, behind
 * wrappers that hold back writes to pictures and library indexes. The phrase text storage is
 * passed on unwrapped, so phrase changes do reach the disk.
 */
#include "overlay/overlay_stores.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "data/storage_factory.h"
#include "foundation/app_paths.h"
#include "foundation/file_storage.h"

namespace {
// Builds the error and leaves the throwing to the caller.
AppError readOnly(const QString &name)
{
    return AppError(AppError::Kind::state, QStringLiteral("the floating window writes no picture (") + name + ')');
}
}  // namespace

QCoro::Task<> OverlayImageStore::saveRaw(QString name, QByteArray)
{
    throw readOnly(name);
    // Never reached, but it makes the function a coroutine, so the error arrives at the co_await
    // and not at the call. The two methods below do the same.
    co_return;
}

QCoro::Task<QString> OverlayImageStore::add(QByteArray)
{
    throw readOnly(QStringLiteral("a new picture"));
    co_return QString();
}

QCoro::Task<qint64> OverlayImageStore::saveStream(QString name, std::shared_ptr<ByteStream>, qint64)
{
    throw readOnly(name);
    co_return 0;
}

QCoro::Task<std::unique_ptr<PhraseStore>> openOverlayPhraseStore()
{
    auto images = std::make_shared<OverlayImageStore>(createImageStore());
    QCoro::Task<std::unique_ptr<PhraseStore>> opening = PhraseStore::open(createPhraseStorage(), images);
    std::unique_ptr<PhraseStore> store = co_await std::move(opening);
    co_return store;
}

QCoro::Task<std::unique_ptr<LibraryStore>> openOverlayLibrary(LibraryKind kind)
{
    const QString folder = appSupportDir();
    const QString base = libraryBaseName(kind);
    auto storage =
        std::make_shared<OverlayLibraryStorage>(std::make_shared<FileStorage>(base + QStringLiteral(".json"), folder));
    QCoro::Task<std::unique_ptr<LibraryStore>> opening =
        LibraryStore::open(kind, storage, folder + QLatin1Char('/') + base);
    std::unique_ptr<LibraryStore> store = co_await std::move(opening);
    co_return store;
}
