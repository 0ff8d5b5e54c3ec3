#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class BinaryMessenger;

// Puts a text (optional) and pictures on the system clipboard through the host's "copy" on
// "quipnest/clipboard". Fails only when the call fails; pictures the host cannot load are left out.
QCoro::Task<> copyToClipboard(BinaryMessenger *messenger, QStringList imagePaths,
                              std::optional<QString> text = std::nullopt);
