#pragma once

#include "data/image_store.h"
#include "data/library_records.h"
#include "foundation/phrase_storage.h"

#include <qcoro/qcorotask.h>

#include <memory>

class LibraryStore;
class PhraseStore;

// The floating window reads the main window's data files and keeps its own stores on them. It
// never rewrites a library index: opening a library writes its normalised index back, and that
// write (and any later one) is dropped here. The stored text is read as the inner storage has it.
class OverlayLibraryStorage final : public PhraseStorage {
public:
    explicit OverlayLibraryStorage(std::shared_ptr<PhraseStorage> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<std::optional<QString>> read() override { return m_inner->read(); }
    QCoro::Task<std::optional<QByteArray>> readUtf8() override { return m_inner->readUtf8(); }
    QCoro::Task<> write(QString) override { co_return; }
    QCoro::Task<> writeUtf8(std::function<QByteArray()>) override { co_return; }
    QString location() const override { return m_inner->location(); }

private:
    std::shared_ptr<PhraseStorage> m_inner;
};

// The phrases' picture folder as the floating window uses it: it looks files up but never deletes
// or writes one. The main window owns the files; a phrase the floating window deletes leaves its
// files to the main window's clean-up, so a phrase that the main window still holds (and may write
// back) never loses its pictures or attachments.
class OverlayImageStore final : public ImageStore {
public:
    explicit OverlayImageStore(std::shared_ptr<ImageStore> files) : m_files(std::move(files)) {}

    QString file(const QString &name) const override { return m_files->file(name); }
    QCoro::Task<> deleteFile(QString) override { co_return; }
    QCoro::Task<> saveRaw(QString name, QByteArray) override;
    QCoro::Task<QString> add(QByteArray) override;
    QString newPictureName() override { return m_files->newPictureName(); }
    QString directory() const override { return m_files->directory(); }
    QCoro::Task<qint64> saveStream(QString name, std::shared_ptr<ByteStream>, qint64) override;
    QCoro::Task<QHash<QString, QDateTime>> listFiles() override { return m_files->listFiles(); }

private:
    std::shared_ptr<ImageStore> m_files;
};

// The floating window's own phrase store on "phrases.json" and the picture folder of the
// application-support folder (through OverlayImageStore). Throws what PhraseStore::open throws.
QCoro::Task<std::unique_ptr<PhraseStore>> openOverlayPhraseStore();
// One library on "<base>.json" and its folder in the application-support folder, through
// OverlayLibraryStorage.
QCoro::Task<std::unique_ptr<LibraryStore>> openOverlayLibrary(LibraryKind kind);
