#pragma once

#include "embedder/method_channel.h"
#include "foundation/app_error.h"
#include "foundation/file_storage.h"
#include "foundation/timing.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// "desktop_clipboard.json" could not be read (unreadable, not JSON, nested too deep, wrong shape).
// Every clipboard history operation fails with it until the file is readable again or moved aside
// (the next operation then reads the folder anew); the file is never written over meanwhile.
class ClipboardHistoryError : public AppError {
public:
    explicit ClipboardHistoryError(const QString &detail, Kind kind = Kind::format) : AppError(kind, detail) {}
};

// The clipboard history of the desktop: it starts the host's clipboard watcher on
// "quipnest/desktop_clipboard", drains it every 200 ms while the host has texts waiting (the host
// calls "pending" when one is captured; nothing runs while the clipboard is idle) and keeps every
// captured text as a record {"id", "text", "fragments"}, newest first, in
// "desktop_clipboard.json", together with the order of the four navigation icons.
//
// Each record is kept with its encoded form, so a save hands the I/O worker the list of encoded
// records as it stands and the file is put together there, not on the UI thread.
class DesktopClipboard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<int> order READ order NOTIFY orderChanged)
public:
    using Json = nlohmann::ordered_json;

    // The start-up makes one with the App's messenger; the file lives in `directory` (by default
    // the application-support folder).
    DesktopClipboard(BinaryMessenger *messenger, std::shared_ptr<Clock> clock, std::shared_ptr<TimerFactory> timers,
                     std::optional<QString> directory = std::nullopt, QObject *parent = nullptr);
    ~DesktopClipboard() override;

    // Loads the history and starts capture (once). Throws ClipboardHistoryError when the file
    // cannot be read, or the channel's failure.
    QCoro::Task<> start();
    // Reads the file the first time; later calls return at once. Throws ClipboardHistoryError.
    QCoro::Task<> load();
    // Collects the texts the host captured and appends them, oldest first. Never fails.
    QCoro::Task<> drain();
    // Whether the drain timer runs (only while the host has texts waiting).
    bool isPolling() const;
    // Adds one record at the front (nothing for an empty text) and saves.
    QCoro::Task<> append(QString text);
    // Removes the records with these ids and saves; counts as a change even when none matched.
    QCoro::Task<> deleteRecords(QStringList ids);
    // Stores a new icon order; throws AppError (rejected, "Invalid keyboard icon order") unless it
    // holds 0, 1, 2 and 3 once each. A failed save puts the previous order back.
    QCoro::Task<> setOrder(QList<int> order);

    // Web addresses, e-mail addresses and phone numbers in the first kFragmentScanLimit
    // characters of the text, each once, in order. A web address ends at white space, "<", ">",
    // CJK text and full-width punctuation, without closing punctuation at its end that is not
    // part of a balanced pair inside it; a phone number keeps its opening parenthesis; dates and
    // times are not phone numbers. Linear in the text; append() runs it on a worker.
    static QStringList fragments(const QString &text);
    static constexpr qsizetype kFragmentScanLimit = 100'000;
    static bool validOrder(const QList<int> &order);

    // The records as stored, newest first (entries that are not objects are kept as they are).
    QList<Json> records() const { return m_records; }
    QString revision() const { return QString::number(m_revision); }
    QList<int> order() const { return m_order; }
    bool isLoaded() const { return m_loaded; }
    QString filePath() const;

    // Moves an unreadable history file aside to "desktop_clipboard.json.corrupt-<time>" so that
    // the history starts empty. Returns the new path; throws AppError (storage) on failure.
    QString moveBrokenFileAside();

Q_SIGNALS:
    void orderChanged();

private:
    QCoro::Task<> save();
    void onPending();
    void onPollTick();

    MethodChannel m_channel;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TimerFactory> m_timers;
    std::shared_ptr<FileStorage> m_storage;
    QList<int> m_order{0, 1, 2, 3};
    QList<Json> m_records;
    QList<QByteArray> m_encoded;  // m_records[i] as written in the file
    qint64 m_revision = 0;
    qint64 m_nextSeq = 0;
    std::unique_ptr<RepeatingTimer> m_pollTimer;
    bool m_startSent = false;
    bool m_draining = false;
    bool m_pending = false;  // the host said texts are waiting since the last drain began
    bool m_loaded = false;
};
