#pragma once

#include "account/feedback_item.h"
#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class SyncService;
class Toasts;

// The feedback page: a message to the makers (3 to 2,000 characters) and the user's earlier
// messages with the replies. Opening it reports the replies as seen. FeedbackScreen.qml shows it.
class FeedbackScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY messageChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    // Roles: message, date (the day it was sent, "2026-03-05"), reply, hasReply.
    Q_PROPERTY(QAbstractItemModel *history READ history CONSTANT)
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
public:
    static constexpr int kMaxLength = 2000;
    static constexpr int kMinLength = 3;

    struct Deps {
        SyncService *service = nullptr;
        Toasts *toasts = nullptr;
        std::function<void()> close;  // pops the page
    };

    explicit FeedbackScreenState(Deps deps, QObject *parent = nullptr);

    QString message() const { return m_message; }
    // Keeps at most kMaxLength characters.
    void setMessage(const QString &message);
    bool busy() const { return m_busy.isSet(); }
    QString error() const { return m_error; }
    QAbstractItemModel *history() const { return m_history; }
    int maxLength() const { return kMaxLength; }
    const QList<FeedbackItem> &items() const { return m_history->rows(); }

    Q_INVOKABLE void submit();
    QCoro::Task<> submitFlow();
    // Loads the earlier messages; started when the page opens. Failures leave the list as it is.
    QCoro::Task<> loadHistory();

    // "2026-03-05": the local day of a moment.
    static QString dayText(const QDateTime &at);

Q_SIGNALS:
    void messageChanged();
    void busyChanged();
    void errorChanged();

private:
    void setError(const QString &error);

    Deps m_deps;
    QPointer<SyncService> m_service;
    QString m_message;
    QString m_error;
    BusyFlag m_busy;
    RoleListModel<FeedbackItem> *m_history;
};
