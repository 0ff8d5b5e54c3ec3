#pragma once

#include "sync/sync_snapshot.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

class PhraseStore;
class SyncApi;

// Moves the phrases' pictures between the device's picture folder and the service. It remembers
// the names the service is known to hold (kept in the state file, so they go up once) and, for
// this sign-in, the names the service answered 404 for (not asked again). Only plain file names
// are read or written. `check` runs before each transfer and throws to stop the work.
class PictureTransfer : public QObject {
    Q_OBJECT
public:
    using Check = std::function<void()>;

    PictureTransfer(SyncApi *api, PhraseStore *store, QObject *parent = nullptr);

    // In the order they became known, without repeats.
    const QStringList &uploaded() const { return m_uploaded; }
    void restore(const QStringList &uploaded);
    // Another account, or none: nothing is known of the service's pictures.
    void forget();
    // A new sign-in asks the service again for what it lacked.
    void forgetMissing() { m_missingRemote.clear(); }

    // Sends every picture of the store's phrases that the service is not known to hold, except
    // those of the withheld phrase keys; a local file that is gone is passed over.
    QCoro::Task<> upload(QString token, QSet<QString> withheld, Check check);
    // Fetches the pictures of the phrases that the merge brings in or changes, so they show with
    // them; a failure other than a refused sign-in is logged and left for downloadMissing.
    QCoro::Task<> fetchFor(QString token, SyncSnapshot merged, SyncSnapshot current, Check check);
    // Fetches every picture a phrase names that the device lacks.
    QCoro::Task<> downloadMissing(QString token, Check check);

private:
    QCoro::Task<bool> download(QString token, QString name, Check check);
    void markUploaded(const QString &name);

    SyncApi *m_api;
    PhraseStore *m_store;
    QStringList m_uploaded;
    QSet<QString> m_uploadedSet;
    QSet<QString> m_missingRemote;
};
