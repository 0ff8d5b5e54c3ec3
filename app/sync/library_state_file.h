#pragma once

#include "sync/library_merge.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <string>

class PhraseStorage;

// Reads and writes "library_sync_state.json": one object per account e-mail, each with "cursor",
// "base", "files", "confirmed", "deleted" and "defaultAliases" (LibraryAccountState). The file is
// read once, then kept in memory, and written whole, every account in it, whenever a save changes
// its text. An account object keeps any other members it holds.
class LibraryStateFile : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    explicit LibraryStateFile(std::shared_ptr<PhraseStorage> storage, QObject *parent = nullptr);
    ~LibraryStateFile() override;

    bool loaded() const { return m_state.has_value(); }
    // Reads the file unless it was read already. A file that is not JSON, or holds no object, is
    // logged and read as empty: with an empty base nothing is deleted in the cloud.
    QCoro::Task<> load();
    // The account's state as the file holds it; empty when absent (or not loaded).
    LibraryAccountState account(const QString &email) const;
    // Puts the account's state into the file's object and writes the file when that changed its
    // text. Writes run in the order they were asked for; a failed one throws.
    QCoro::Task<> save(QString email, const LibraryAccountState &state);
    // Whether the account's state records a cloud file for any of the item keys (false when the
    // file was not read yet).
    bool recordsFile(const QString &email, const QStringList &keys) const;
    // Forgets what was read and written (the wipe deletes the file): the next load reads again.
    void forget();

    // One account's object, decoded; members of the wrong type read as absent.
    static LibraryAccountState decode(const Json &object);
    // Sets the state's members in the account's object, leaving others as they are.
    static void encode(const LibraryAccountState &state, Json &object);

private:
    std::shared_ptr<PhraseStorage> m_storage;
    std::optional<Json> m_state;  // the whole file, every account
    std::string m_savedText;      // what the file holds as last written (or empty)
};
