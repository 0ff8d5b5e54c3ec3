#pragma once

#include "account/account_info.h"
#include "sync/sync_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class CredentialStore;
class PhraseStorage;
class SharedCompletion;

// What "sync_state.json" holds: the signed-in account and where its phrase sync stands. The
// session token is not part of it; it lives in the credential store.
struct SyncState {
    std::optional<QString> email;
    qint64 cursor = 0;
    SyncSnapshot base;
    QStringList uploaded;  // in insertion order, without repeats
    QStringList phantoms;  // without repeats
    std::optional<QDateTime> lastSync;
    int reconcileBackedUp = 0;
    std::optional<QString> reconcileBackupFile;
    std::optional<AccountInfo> info;
    bool guest = false;

    // The file's text, member by member in one pass: the base alone may hold a hundred thousand
    // entries. With baseText, that is the base's text (as appendSnapshotJson writes it).
    QByteArray encode(const std::string *baseText = nullptr) const;

    struct Decoded;
    // Reads the members in turn; a fault keeps what was read before it (the rest stays empty)
    // and is told in `fault`. An older file kept the token itself: it comes back in
    // `legacyToken`, to be moved to the credential store.
    static Decoded decode(const QByteArray &text);
};

struct SyncState::Decoded {
    SyncState state;
    std::optional<QString> legacyToken;
    bool hasLegacyToken = false;
    std::optional<QString> fault;  // none: read whole
};

// Reads and writes "sync_state.json" and keeps the session token in the credential store.
//
// Writes take their turns in the order they were asked for, and each takes the state as it is
// when its turn comes, so an older text never lands after a newer one. A turn that would leave
// the file as it is writes nothing, and turns asked for while one waits join it.
//
// The state file holds the base, tens of megabytes for a large library, and most runs change
// nothing but the time of the last sync. That time alone then goes into a small file beside it
// ("sync_time.json": the account's e-mail and the time), and the state file keeps the time it
// was last written with. Whenever the state file is written, the small file is deleted first: a
// small file that exists holds a time newer than the state file's, for the account named in it.
// Loading takes the newer of the two where the accounts agree, so a reader that knows only the
// state file sees an older time but nothing else differs.
class SyncStateFile : public QObject {
    Q_OBJECT
public:
    static inline const QString kCredentialKey = QStringLiteral("sync_token");

    // The token and the state as a write's turn finds them (the token is stored first).
    struct Capture {
        std::function<std::optional<QString>()> token;
        std::function<SyncState()> state;
    };

    struct Loaded {
        SyncState state;
        std::optional<QString> token;
        bool whole = false;          // false: no file, or it was read only in part
        bool needsRewrite = false;   // the file still held the token itself
    };

    static inline const QString kTimeFileName = QStringLiteral("sync_time.json");

    // storage default: "sync_state.json" in the support folder. Without credentials the token
    // lasts this session only. Without timeStorage (the small file of the time of the last sync)
    // every change is written into the state file.
    SyncStateFile(std::shared_ptr<PhraseStorage> storage, std::shared_ptr<CredentialStore> credentials, Capture capture,
                  std::shared_ptr<PhraseStorage> timeStorage = nullptr, QObject *parent = nullptr);
    ~SyncStateFile() override;

    // Reads the file and, for a signed-in account, the token; never fails (an unreadable file is
    // logged and counts as absent).
    QCoro::Task<Loaded> load();
    // Queues a write of what `capture` gives when its turn comes; the future ends when it is done
    // (a failed write is logged: the next one tries again).
    QFuture<void> save();
    // The wipe deletes the file and the token: what was written before is no longer known, and
    // the token's item goes from the credential store.
    void forget();

private:
    struct BaseText;

    QCoro::Task<> write();
    QCoro::Task<> storeToken(std::optional<QString> token);
    // Leaves the small file holding `bytes` (empty: no file); a failure is logged and leaves what
    // it holds unknown.
    QCoro::Task<> settleTimeFile(QByteArray bytes);

    std::shared_ptr<PhraseStorage> m_storage;
    std::shared_ptr<CredentialStore> m_credentials;
    Capture m_capture;
    std::shared_ptr<PhraseStorage> m_timeStorage;
    // What the small file holds (empty: there is none), or none when that is not known.
    std::optional<QByteArray> m_timeBytes;
    // What the file holds, as read or last written; a write that would not change it is left out.
    std::optional<QByteArray> m_bytes;
    // The state whose text m_bytes is, when this object wrote it.
    std::optional<SyncState> m_written;
    // The token last written to the credential store (none: removed), to spare needless writes.
    std::optional<std::optional<QString>> m_storedToken;
    // The last write asked for, and whether it has not started yet (a new ask then joins it).
    std::optional<QFuture<void>> m_tail;
    std::shared_ptr<SharedCompletion> m_waiting;
    quint64 m_serial = 0;
    std::shared_ptr<BaseText> m_baseText;
};
