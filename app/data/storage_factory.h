#pragma once

#include "data/image_store.h"
#include "foundation/file_storage.h"
#include "foundation/timing.h"

#include <memory>

// "phrases.json" in the application-support folder.
std::shared_ptr<FileStorage> createPhraseStorage();
// "last_group.txt" in the application-support folder.
std::shared_ptr<FileStorage> createLastGroupStorage();
// The picture folder "images" in the application-support folder (created on its first write),
// with its picture counter at 0. Throws StorageError when the application-support folder cannot
// be named.
std::shared_ptr<FileImageStore> createImageStore(std::shared_ptr<Clock> clock = Clock::system());
