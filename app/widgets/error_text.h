#pragma once

#include "sync/sync_service.h"

#include <QString>

#include <exception>

struct GoogleFailureInfo;

// The user's message for a failure: the finished text an AppError carries, else the words for its
// reason (or for a staging folder that was refused, or for what a call to the service or a library
// transfer came to), else for its kind. Anything else is worded as an unexpected failure. The one
// place where a failure becomes words; the layers below never translate.
QString errorMessage(const std::exception &error);

// The same for a failure that says precisely what went wrong (a finished text, a known reason, a
// refused staging folder, the service's failure); empty for one worded only by its kind. A flow
// with words of its own for a failure ("Could not copy") still shows these.
QString preciseErrorMessage(const std::exception &error);

// The user's message for how sync stands: the words for the service's failure, else for why the
// last run failed; empty when nothing failed.
QString syncMessage(SyncService::Failure failure, const std::optional<SyncApiException> &serviceFailure);
QString syncMessage(const SyncService &sync);

// The user's message for a failed browser sign-in or link: its own text, else the words for the
// service's refusal.
QString googleFailureText(const GoogleFailureInfo &info);

// A staging folder others can use (or a link) was refused; nothing was copied there.
QString unsafeFolderMessage(const QString &folder);
