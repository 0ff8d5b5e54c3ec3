#pragma once

#include "widgets/dialogs.h"

#include <QPointF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FileActionRunner;
class Phrase;
class PhraseStore;

using ToastFn = std::function<void(const QString &text, int milliseconds)>;

// Asks for another group for the phrase: the id chosen, or nothing.
QCoro::Task<std::optional<QString>> pickGroup(Dialogs *dialogs, PhraseStore *store, Phrase phrase);
// Moves the phrase to a chosen group (it goes to the end of the list) and says "Moved".
QCoro::Task<> movePhrase(Dialogs *dialogs, PhraseStore *store, Phrase phrase, ToastFn toast);
// Asks, then deletes the phrase. A failure reaches the caller.
QCoro::Task<> deletePhrase(Dialogs *dialogs, PhraseStore *store, Phrase phrase);
// The pop-up menu of the send actions at a point of the window; runs the chosen one on the runner.
QCoro::Task<> showFileActionMenu(Dialogs *dialogs, QPointF at, FileActionRunner *runner);
