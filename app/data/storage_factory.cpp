/*
 * Builds the storage objects on fixed names: the two text files give FileStorage a bare file name,
 * while the picture folder is passed as a full path.
 */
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
    return std::make_shared<FileImageStore>(appSupportDir() + QStringLiteral("/images"), std::move(clock));
}
