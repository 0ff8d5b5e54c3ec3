#include "data/storage_factory.h"

#include "foundation/app_paths.h"

std::shared_ptr<FileStorage> createPhraseStorage()
{
    return std::make_shared<FileStorage>(QStringLiteral("phrases.json"));
}

std::shared_ptr<FileStorage> createLastGroupStorage()
{
    return std::make_shared<FileStorage>(QStringLiteral("last_group.txt"));
}

std::shared_ptr<FileImageStore> createImageStore(std::shared_ptr<Clock> clock)
{
    QString folder;
    try {
        folder = appSupportDir();
    } catch (const std::exception &e) {
        throw StorageError(e.what());
    }
    return std::make_shared<FileImageStore>(folder + QStringLiteral("/images"), std::move(clock));
}
