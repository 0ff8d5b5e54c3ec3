#pragma once

#include "data/library_records.h"
#include "foundation/timing.h"
#include "widgets/role_list_model.h"
#include "widgets/user_flow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LibraryStore;
class Navigator;
class ShareSheet;
class Toasts;

// One row of the keyboard's file page.
struct KeyboardCloudRow {
    QString id;
    QString name;
    QString size;  // "0.5 MB"
    bool selected = false;
    bool operator==(const KeyboardCloudRow &) const = default;
};

// The page the keyboard's hand-over of one file opens ("/keyboard-cloud"): it lists the document
// library's files, live, and sends the chosen one through the share sheet as a copy under its
// display name. Phone builds only.
//
// A copy goes into a new folder "export-<time>" of the private staging folder "keyboard-share";
// copies stay after a send (the receiving app may read them later), and each send first deletes the
// "export-" folders older than a day.
class KeyboardCloudScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel *items READ items CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY itemsChanged)
    // The item handed over is not in the library (moved or deleted).
    Q_PROPERTY(bool itemMissing READ itemMissing NOTIFY itemsChanged)
    // A send is being prepared: every Send button is disabled.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static inline const QString kRouteName = QStringLiteral("/keyboard-cloud");
    static constexpr qint64 kStagedCopyMaxAgeMs = 24LL * 60 * 60 * 1000;

    struct Deps {
        LibraryStore *library = nullptr;  // the document library
        QString itemId;                   // the item handed over; may be empty
        ShareSheet *shareSheet = nullptr;
        Toasts *toasts = nullptr;
        std::shared_ptr<Clock> clock;  // default: the system clock
        QString stagingRoot;           // default: "keyboard-share" in the private temporary folder
        // Where a Send button is, in window coordinates (the share sheet's origin); nothing for a
        // button that is not laid out. Default: nothing.
        std::function<std::optional<QRectF>(QObject *button)> boxOf;
        std::function<void()> close;  // leaves the page
    };

    explicit KeyboardCloudScreenState(Deps deps, QObject *parent = nullptr);

    // Roles "itemId", "name", "sizeText", "selected"; every item, the one handed over first.
    QAbstractItemModel *items() const { return m_model; }
    bool empty() const { return m_model->rows().isEmpty(); }
    bool itemMissing() const { return m_itemMissing; }
    bool busy() const { return m_busy.isSet(); }

    // The back arrow.
    Q_INVOKABLE void close();
    // A Send button was tapped: shares the item unless a send is running.
    Q_INVOKABLE void send(const QString &itemId, QObject *button);
    // The same, to await: stages a copy of the item's file and opens the share sheet with it. A
    // file not on this device yet, and any failure, is told in a message. When the button is gone
    // once the copy is made (its row left the list), nothing is shared.
    QCoro::Task<> share(QString itemId, QObject *button);

    // The items in stored order with the one of `itemId` moved to the front.
    static QList<LibraryItem> ordered(QList<LibraryItem> items, const QString &itemId);
    // Bytes in mebibytes with one decimal: "0.5 MB".
    static QString sizeText(qint64 bytes);
    // The display name made one file name: "/", "\" and control characters become "_", "." and
    // ".." become underscores, an empty name becomes "file", and a name over 255 bytes is cut
    // before its extension.
    static QString safeName(const QString &displayName);
    // Stages a copy of `source` named `name` in a new "export-" folder of `root` after deleting
    // the "export-" folders changed before `cutoffMs`; returns the copy's path. Blocking: runs on
    // a worker. Throws AppError.
    static QString stageCopy(const QString &root, const QString &source, const QString &name, qint64 cutoffMs,
                             qint64 uniqueMicros);

Q_SIGNALS:
    void itemsChanged();
    void busyChanged();

private:
    void rebuild();

    Deps m_deps;
    QPointer<LibraryStore> m_library;
    RoleListModel<KeyboardCloudRow> *m_model;
    bool m_itemMissing = false;
    BusyFlag m_busy;
};

// Pushes the file page for deps.itemId and completes when it is closed.
QCoro::Task<> openKeyboardCloudScreen(Navigator *navigator, KeyboardCloudScreenState::Deps deps);
