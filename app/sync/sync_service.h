#pragma once

#include "account/account_info.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class PhraseStore;
class LibraryStore;
class SampleSeedGate;
class SyncApi;
class PhraseStorage;

enum class SyncStatus { signedOut, idle, syncing, error };

// The sync engine and holder of the sign-in, as the screens observe it.
//
// This desktop form knows no sign-in yet: it is signed out unless the user continues as a guest,
// and keeps that choice in the "guest" member of "sync_state.json" (the other members of the file
// are kept as they are). Sync passes never start without a token.
class SyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool guest READ guest NOTIFY changed)
    Q_PROPERTY(bool gateOpen READ gateOpen NOTIFY changed)
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
public:
    using ReseedCallback = std::function<QCoro::Task<>()>;

    SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores, SampleSeedGate *seedGate,
                ReseedCallback reseedSamples, QObject *parent = nullptr);
    // The same with another place for the state file (tests).
    SyncService(PhraseStore *phraseStore, SyncApi *api, QList<LibraryStore *> libraryStores, SampleSeedGate *seedGate,
                ReseedCallback reseedSamples, std::shared_ptr<PhraseStorage> stateStorage, QObject *parent = nullptr);
    ~SyncService() override;

    // Loads the saved state.
    QCoro::Task<> start();

    const std::optional<QString> &token() const { return m_token; }
    bool signedIn() const { return m_token.has_value(); }
    bool guest() const { return m_guestMode && !m_token; }
    bool guestMode() const { return m_guestMode; }
    // The main shell shows its tabs (rather than the sign-in screen).
    bool gateOpen() const { return m_token.has_value() || m_guestMode; }
    SyncStatus status() const { return m_status; }
    const std::optional<QString> &message() const { return m_message; }
    QString messageText() const { return m_message.value_or(QString()); }
    const std::optional<AccountInfo> &info() const { return m_info; }
    SyncApi *api() const { return m_api; }
    const QList<LibraryStore *> &libraryStores() const { return m_libraryStores; }

    // Turns guest mode on (releasing the first-run sample gate, and seeding the samples first when
    // the library has no group), saves the state, then notifies.
    QCoro::Task<> enterGuest();
    // Returns at once when signed out or wiping; never fails.
    QCoro::Task<> syncNow();
    bool libraryItemsSynced(LibraryStore *library, const QStringList &ids) const;

    // Local data wipe.
    QCoro::Task<std::optional<QString>> beginLocalWipe();
    void forgetLocalSession();
    void endLocalWipe();
    QCoro::Task<> revokeSession(QString token);

Q_SIGNALS:
    // Status, sign-in state or account record changed.
    void changed();

private:
    QCoro::Task<> persist();
    // Clears a blocked sample gate; with reseed, seeds the samples first into a library without
    // groups. Nothing while wiping.
    QCoro::Task<> releaseSampleGate(bool reseed);

    PhraseStore *m_phraseStore;
    SyncApi *m_api;
    QList<LibraryStore *> m_libraryStores;
    SampleSeedGate *m_seedGate;
    ReseedCallback m_reseedSamples;
    std::shared_ptr<PhraseStorage> m_storage;

    std::optional<QString> m_token;
    bool m_guestMode = false;
    SyncStatus m_status = SyncStatus::signedOut;
    std::optional<QString> m_message;
    std::optional<AccountInfo> m_info;
    bool m_wiping = false;
    int m_generation = 0;
    // The last loaded file, so members this form does not know are written back unchanged.
    QByteArray m_loadedJson;
};
