#pragma once

#include "embedder/services/credential_store.h"

// Secrets in the desktop's Secret Service (GNOME Keyring, KWallet) through QtKeychain. There is
// no fallback to a plain file: without a keyring every call fails.
class HostCredentialStore final : public CredentialStore {
public:
    explicit HostCredentialStore(QString service = QStringLiteral("Quipstow")) : m_service(std::move(service)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};
