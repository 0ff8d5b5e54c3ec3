#pragma once

#include <QString>

#include <exception>

// The user's message for a failure: the finished text an AppError carries, else the words for its
// reason, else for its kind. Anything else is worded as an unexpected failure. The one place where
// a failure becomes words; the layers below never translate.
QString errorMessage(const std::exception &error);
