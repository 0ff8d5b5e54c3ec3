#pragma once

#include "sync/sync_service.h"

#include <QString>

#include <exception>

// The user's message for a failure: the finished text an AppError carries, else the words for its
// reason (or for a staging folder that was refused), else for its kind. Anything else is worded as
// an unexpected failure. The one place where a failure becomes words; the layers below never
// translate.
QString errorMessage(const std::exception &error);

// The same for a failure that says precisely what went wrong (a finished text, a known reason, a
// refused staging folder); empty for one worded only by its kind. A flow with words of its own
// for a failure ("Could not copy") still shows these.
QString preciseErrorMessage(const std::exception &error);

// The user's message for how sync stands: the service's own text of a failure, else the words for
// why the last run failed; empty when nothing failed.
QString syncMessage(SyncService::Failure failure, const std::optional<QString> &serviceMessage);
QString syncMessage(const SyncService &sync);

// A staging folder others can use (or a link) was refused; nothing was copied there.
QString unsafeFolderMessage(const QString &folder);
