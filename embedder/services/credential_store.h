#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The system's secure credential store. Failures raise std::runtime_error.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};
