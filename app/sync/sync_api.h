#pragma once

#include <QString>

#include <stdexcept>

// A failed call to the maker's service: the HTTP status (0 for a transport failure), a finished
// message for the user and the service's own detail code, if any.
class SyncApiException : public std::runtime_error {
public:
    SyncApiException(int status, QString message, QString code = {})
        : std::runtime_error(message.toStdString()), m_status(status), m_message(std::move(message)),
          m_code(std::move(code))
    {
    }
    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }

private:
    int m_status;
    QString m_message;
    QString m_code;
};

// The client of the maker's service. This desktop form only keeps the base address; the calls
// themselves arrive with the sign-in.
class SyncApi {
public:
    explicit SyncApi(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}
    const QString &baseUrl() const { return m_baseUrl; }

private:
    QString m_baseUrl;
};

// The service's address, a build setting.
QString syncServiceBaseUrl();
QString syncServiceHost();
