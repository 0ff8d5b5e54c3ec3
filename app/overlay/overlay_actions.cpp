// The floating panel's copy, send, save and delete actions. A finished copy or share collapses the
// window; failures, and finished saves, stay in the panel as a notice.
#include "overlay/overlay_app.h"

#include "data/library_store.h"
#include "data/phrase_store.h"
#include "foundation/logging.h"
#include "l10n/lang.h"
#include "overlay/overlay_file_actions.h"
#include "platform/local_clipboard.h"

#include <QCryptographicHash>

namespace {
QString fileUnavailable()
{
    return ::tr(QStringLiteral("文件未下载或无法复制，请先在主 APP 打开"),
                QStringLiteral("File unavailable. Open it in the app first"));
}

QString shareTitle() { return ::tr(QStringLiteral("分享"), QStringLiteral("Share")); }

QString actionFailed(bool save)
{
    return save ? ::tr(QStringLiteral("保存失败"), QStringLiteral("Could not save"))
                : ::tr(QStringLiteral("无法发送这个文件"), QStringLiteral("Cannot share this file"));
}

// An entry without "path" yields an empty string, so the result is as long as the input and its
// size can stand for the number of prepared files.
QStringList pathsOf(const QList<QMap<QString, QString>> &prepared)
{
    QStringList paths;
    for (const auto &entry : prepared)
        paths << entry.value(QStringLiteral("path"));
    return paths;
}
}  // namespace

// ---- file lists ----

OverlayFileActions *OverlayHomeState::keep(const QString &key, std::function<OverlayFileActions *()> make)
{
    // The key names the whole list; kept as a digest so that long texts do not pile up as keys.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The list is passed as a factory, which leaves it to the cache whether one is built. The
    // digest has 64 hex characters whatever the length of the key.
    return m_fileActions.get(digest, make);
}

// Pictures come first, then attachments. A picture has no title, so its name serves as both id and
// display name.
OverlayFileActions *OverlayHomeState::phraseFiles(const Phrase &phrase)
{
    QList<OverlayFile> files;
    for (const QString &name : phrase.images())
        files << OverlayFile{name, name, m_store->imageFile(name)};
    for (const PhraseAttachment &a : phrase.attachments())
        files << OverlayFile{a.name(), a.title(), m_store->imageFile(a.name())};
    // Everything the list is built from goes into the key, so a changed text, title or path asks
    // for another list. Phrase 7 with text "hi" and picture a.png gives
    // "phrase:7:hi:[a.png|a.png|", then the path and "]".
    QString key = QStringLiteral("phrase:") + phrase.id() + QLatin1Char(':') + phrase.content() + QLatin1Char(':');
    for (const OverlayFile &f : files)
        key += QLatin1Char('[') + f.id + QLatin1Char('|') + f.name + QLatin1Char('|') + f.path + QLatin1Char(']');
    // The factory captures locals by reference, so it may only run during this call.
    return keep(key, [&] { return new OverlayFileActions(files, phrase.content(), m_deps.clipboard, this); });
}

OverlayFileActions *OverlayHomeState::libraryFiles(const LibraryStore &library, const LibraryItem &item)
{
    // The library kind is part of the key, which keeps equal item ids of different libraries
    // apart.
    const QString key = QStringList{libraryKindName(library.kind()), item.id(), item.name(), item.file()}.join(':');
    // Resolved on every call, before the kept lists are consulted, so an exception from here
    // reaches the caller even if a list exists.
    const QString path = library.fileOf(item);
    return keep(key, [&] {
        return new OverlayFileActions({OverlayFile{item.id(), item.name(), path}}, std::nullopt, m_deps.clipboard,
                                      this);
    });
}

// Searches only the library of the current mode and returns a copy, so the result stays valid when
// the library's items change. Empty when the mode has no library or the id is not found.
std::optional<LibraryItem> OverlayHomeState::itemById(const QString &id) const
{
    if (LibraryStore *library = modeLibrary()) {
        for (const LibraryItem &item : library->items())
            if (item.id() == id)
                return item;
    }
    return std::nullopt;
}

OverlayFileActions *OverlayHomeState::itemFileActions(const QString &itemId)
{
    const std::optional<LibraryItem> item = itemById(itemId);
    if (!item)
        return nullptr;
    try {
        // modeLibrary() can be dereferenced here: itemById found an item, which needs a library,
        // and nothing is awaited in between.
        return libraryFiles(*modeLibrary(), *item);
    } catch (const std::exception &e) {
        qCInfo(lcOverlay, "[VelmoraOverlay] no file for a library item: %s", e.what());
        return nullptr;
    }
}

// ---- taps ----

void OverlayHomeState::copyPhrase(const QString &phraseId)
{
    // The phrase is looked up again by id at the moment of the tap; one that no longer exists is
    // ignored without a notice.
    if (const std::optional<Phrase> phrase = m_store ? m_store->phraseById(phraseId) : std::nullopt)
        launch(copy(*phrase), QStringLiteral("copying a phrase"));
}

void OverlayHomeState::copyImage(const QString &name)
{
    launch(copyImageAsync(name), QStringLiteral("copying a picture"));
}

void OverlayHomeState::sharePhrase(const QString &phraseId)
{
    if (const std::optional<Phrase> phrase = m_store ? m_store->phraseById(phraseId) : std::nullopt)
        launch(sharePhraseAsync(*phrase), QStringLiteral("sharing a phrase"));
}

void OverlayHomeState::editPhrase(const QString &phraseId)
{
    if (const std::optional<Phrase> phrase = m_store ? m_store->phraseById(phraseId) : std::nullopt)
        launch(onMenu(QStringLiteral("edit"), *phrase), QStringLiteral("editing a phrase"));
}

void OverlayHomeState::confirmDelete(const QString &phraseId)
{
    // The open question is cleared first, so it goes away even when the phrase is no longer there.
    setConfirmDelete(std::nullopt);
    if (const std::optional<Phrase> phrase = m_store ? m_store->phraseById(phraseId) : std::nullopt)
        launch(onMenu(QStringLiteral("delete"), *phrase), QStringLiteral("deleting a phrase"));
}

void OverlayHomeState::copyItem(const QString &itemId)
{
    const std::optional<LibraryItem> item = itemById(itemId);
    if (!item)
        return;
    // Mode 1 copies from the picture library; any other mode that yielded an item takes the
    // document path.
    if (m_mode == 1)
        launch(copyLibraryImage(*item), QStringLiteral("copying a library picture"));
    else
        launch(copyLibraryFile(*item), QStringLiteral("copying a library file"));
}

void OverlayHomeState::shareItem(const QString &itemId)
{
    // Unlike copyItem, a missing item is not dropped here: the null list goes into the flow, which
    // fails on it and so can tell the user.
    launch(runFileAction(itemFileActions(itemId), false), QStringLiteral("sharing a library file"));
}

void OverlayHomeState::saveItem(const QString &itemId)
{
    launch(runFileAction(itemFileActions(itemId), true), QStringLiteral("saving a library file"));
}

// ---- the actions ----

QCoro::Task<> OverlayHomeState::copyFlow(QString label, BusyFlag *busy, std::function<QCoro::Task<>(FlowScope &)> body)
{
    // The settings shared by the copy flows. The busy flag is the caller's choice and may be null,
    // as copyLibraryFile passes it.
    UserFlow spec;
    spec.label = std::move(label);
    spec.failureText = fileUnavailable();
    spec.onlyFailureText = true;
    return flowWith(std::move(spec), busy, std::move(body));
}

QCoro::Task<> OverlayHomeState::copyFiles(std::function<OverlayFileActions *()> build, std::optional<QString> text,
                                          bool oneFile)
{
    // Copied into the lambda, so the body uses the callable that was set when the copy began.
    const auto copyToClipboard = m_deps.copyToClipboard;
    // The body is a coroutine lambda: its captures live in the lambda object, not in the coroutine
    // frame, so the function has to stay alive until its task has ended. The same holds for the
    // scope it takes by reference.
    return copyFlow(QStringLiteral("copying in the floating window"), &m_busy,
                    [this, build, text, oneFile, copyToClipboard](FlowScope &scope) -> QCoro::Task<> {
                        QStringList paths;
                        // The list is built inside the flow, so an exception from building it
                        // counts as a failure of the flow. A null list is no error: the paths stay
                        // empty and the text is copied alone.
                        if (QPointer<OverlayFileActions> files = build()) {
                            QCoro::Task<QList<QMap<QString, QString>>> preparing = files->prepare();
                            const QList<QMap<QString, QString>> prepared = co_await std::move(preparing);
                            paths = pathsOf(prepared);
                        }
                        // With oneFile set, both no path and several paths are failures; otherwise
                        // any number is accepted.
                        if (oneFile && paths.size() != 1)
                            throw AppError(AppError::Kind::format,
                                           QStringLiteral("prepared %1 files for one").arg(paths.size()));
                        QCoro::Task<> copying = copyToClipboard(paths, text);
                        co_await scope.step(std::move(copying));
                        // Reached only if preparing and copying did not throw, so a failed copy
                        // leaves the window open.
                        QCoro::Task<> minimizing = minimize();
                        co_await std::move(minimizing);
                    });
}

QCoro::Task<> OverlayHomeState::copy(Phrase phrase)
{
    if (!m_store)
        co_return;
    const bool withFiles = phrase.fileCount() > 0;
    // Nothing to copy: the panel stays as it is.
    if (!withFiles && phrase.content().trimmed().isEmpty())
        co_return;
    // The text goes along untrimmed, files or not; trimming only serves the test above. A phrase
    // of blanks with one picture is therefore still copied, and the factory's null stands for a
    // phrase without files.
    QCoro::Task<> copying = copyFiles([this, phrase, withFiles]() { return withFiles ? phraseFiles(phrase) : nullptr; },
                                      phrase.content(), false);
    co_await std::move(copying);
}

QCoro::Task<> OverlayHomeState::copyImageAsync(QString name)
{
    if (!m_store)
        co_return;
    QCoro::Task<> copying = copyFiles(
        [this, name]() {
            const QString path = m_store->imageFile(name);
            // The path belongs to the key, so the same picture name at another path gets a list of
            // its own.
            return keep(QStringLiteral("picture:") + name + QLatin1Char(':') + path, [&] {
                return new OverlayFileActions({OverlayFile{name, name, path}}, std::nullopt, m_deps.clipboard, this);
            });
        },
        std::nullopt, false);
    co_await std::move(copying);
}

QCoro::Task<> OverlayHomeState::copyLibraryImage(LibraryItem item)
{
    LibraryStore *library = m_imageLibrary.get();
    if (!library)
        co_return;
    QCoro::Task<> copying =
        copyFiles([this, library, item]() { return libraryFiles(*library, item); }, std::nullopt, true);
    co_await std::move(copying);
}

// Does not use copyFiles, because this way of copying needs the prepared name as well as the path,
// reports whether it took effect, and shows a notice before the window collapses.
QCoro::Task<> OverlayHomeState::copyLibraryFile(LibraryItem item)
{
    LibraryStore *library = m_docLibrary.get();
    if (!library)
        co_return;
    const Clipwren::Call clipwren = m_deps.clipwren;
    // No busy flag is given, unlike the copies made through copyFiles, which pass m_busy.
    QCoro::Task<> copying =
        copyFlow(QStringLiteral("copying a library file"), nullptr,
                 [this, library, item, clipwren](FlowScope &scope) -> QCoro::Task<> {
                     QPointer<OverlayFileActions> files = libraryFiles(*library, item);
                     QCoro::Task<QList<QMap<QString, QString>>> preparing = files->prepare();
                     const QList<QMap<QString, QString>> prepared = co_await std::move(preparing);
                     // Checked before first(), which must not be called on an empty list.
                     if (prepared.size() != 1)
                         throw AppError(AppError::Kind::format,
                                        QStringLiteral("prepared %1 files for one file").arg(prepared.size()));
                     const QString path = prepared.first().value(QStringLiteral("path"));
                     const QString name = prepared.first().value(QStringLiteral("name"));
                     QCoro::Task<bool> handing = Clipwren::copyFile(clipwren, path, name);
                     const bool copied = co_await scope.step(std::move(handing));
                     if (!copied)
                         co_return;  // a newer copy took its place
                     // The wording depends on an exact match with "txt"; other extensions get the
                     // general hint.
                     showNotice(item.ext() == QLatin1String("txt")
                                    ? ::tr(QStringLiteral("已复制。TXT 可能只粘贴文字，发原文件请用「分享」"),
                                           QStringLiteral("Copied. TXT may paste as text. For the file, use “Share”."))
                                    : ::tr(QStringLiteral("已复制。若粘贴不出，请用「分享」"),
                                           QStringLiteral("Copied. If it won’t paste, use “Share”.")));
                     QCoro::Task<> minimizing = minimize();
                     co_await std::move(minimizing);
                 });
    co_await std::move(copying);
}

QCoro::Task<> OverlayHomeState::sharePhraseAsync(Phrase phrase)
{
    if (!m_store)
        co_return;
    if (phrase.fileCount() > 0) {
        QPointer<OverlayFileActions> files;
        // The list is built before runFileAction has started its flow, so a failure here would
        // miss that flow's handling; the same notice is shown by hand.
        try {
            files = phraseFiles(phrase);
        } catch (const std::exception &e) {
            qCInfo(lcOverlay, "[VelmoraOverlay] phrase share failed: %s", e.what());
            showNotice(actionFailed(false));
            co_return;
        }
        co_await runFileAction(files, false);
        co_return;
    }
    // The text alone: a list of its own, not kept.
    auto *textOnly = new OverlayFileActions({}, phrase.content(), m_deps.clipboard, this);
    // The list may be destroyed while the share is pending. The QPointer then reads null and the
    // cleanup is skipped; otherwise deleteLater leaves the deletion to the event loop.
    QPointer<OverlayFileActions> files(textOnly);
    co_await runFileAction(files, false);
    if (files)
        files->deleteLater();
}

// Shared by saving and sharing. Both results are brought to one outcome word, from which the
// notice or the collapse of the window is chosen.
QCoro::Task<> OverlayHomeState::runFileAction(QPointer<OverlayFileActions> fileActions, bool save)
{
    UserFlow spec;
    spec.label =
        save ? QStringLiteral("saving in the floating window") : QStringLiteral("sharing in the floating window");
    spec.failureText = actionFailed(save);
    spec.onlyFailureText = true;
    return flowWith(std::move(spec), &m_busy, [this, fileActions, save](FlowScope &scope) -> QCoro::Task<> {
        // Tested when the body runs, which covers a null passed in by itemFileActions as well as a
        // list destroyed since.
        if (!fileActions)
            throw AppError(AppError::Kind::state, QStringLiteral("no file list"));
        QString outcome;
        if (save) {
            QCoro::Task<QString> saving = fileActions->save();
            outcome = co_await scope.step(std::move(saving));
        } else {
            QCoro::Task<bool> sharing = fileActions->share(shareTitle());
            const bool shared = co_await scope.step(std::move(sharing));
            // share() gives a bool where save() gives a word; mapping false to "failed" lets both
            // use the first branch below.
            outcome = shared ? QStringLiteral("shared") : QStringLiteral("failed");
        }
        // The order matters. After "failed" and "downloads", any other outcome of a save is
        // reported as saved to Photos, so a new outcome word needs its own branch before that one.
        // The last branch is left to a successful share, which collapses the window without a
        // notice.
        if (outcome == QLatin1String("failed"))
            showNotice(actionFailed(save));
        else if (save && outcome == QLatin1String("downloads"))
            showNotice(::tr(QStringLiteral("已保存到下载文件夹"), QStringLiteral("Saved to the Downloads folder")));
        else if (save)
            showNotice(::tr(QStringLiteral("已保存到相册"), QStringLiteral("Saved to Photos")));
        else {
            QCoro::Task<> minimizing = minimize();
            co_await std::move(minimizing);
        }
    });
}

// Runs without a flow of its own: a missing clipboard or a failed command is thrown to whoever
// awaits this task, and the window then stays open.
QCoro::Task<> OverlayHomeState::useClipboard(QString text)
{
    QPointer<OverlayHomeState> self(this);
    ClipboardCommands *clipboard = m_deps.clipboard;
    if (!clipboard)
        throw AppError(AppError::Kind::platform, QStringLiteral("no clipboard"));
    const Value arguments(Value::Map{{Value("text"), Value(text)}});
    const QString command = QStringLiteral("send");
    co_await clipboard->command(command, arguments);
    // This object may be destroyed while the command is pending, so it is tested before minimize()
    // touches it.
    if (self)
        co_await self->minimize();
}

QCoro::Task<> OverlayHomeState::onMenu(QString action, Phrase phrase)
{
    // Held weakly, because the store can be replaced or destroyed during the waits below. An
    // action other than "edit" or "delete" does nothing.
    QPointer<PhraseStore> store = m_store.get();
    if (!store)
        co_return;
    QPointer<OverlayHomeState> self(this);
    if (action == QLatin1String("edit")) {
        // Call and id are taken before the wait, so that nothing has to be read from m_deps
        // afterwards. The window is collapsed first and the editor opened second.
        const Clipwren::Call clipwren = m_deps.clipwren;
        const QString id = phrase.id();
        co_await minimize();
        if (self)
            co_await Clipwren::openEditor(clipwren, id);
    } else if (action == QLatin1String("delete")) {
        // Re-read first: the main window may have changed the file since this store was opened.
        co_await store->reload();
        // The reload was a wait, so the store is tested again before it is used.
        if (!store)
            co_return;
        const QString id = phrase.id();
        co_await store->deletePhrase(id);
        // The list is refreshed only if this object and the store still exist and the store is
        // still the current one; after a switch during the wait, the panel no longer shows this
        // store's phrases.
        if (self && store && self->m_store.get() == store)
            self->showPersistedPhrases();
    }
}
