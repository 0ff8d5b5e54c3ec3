#pragma once

#include "embedder/value.h"
#include "foundation/app_error.h"
#include "platform/desktop_clipboard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

// A command name LocalClipboard does not know on this platform (AppError, rejected); the detail is
// the name.
class UnsupportedOperationError : public AppError {
public:
    explicit UnsupportedOperationError(const std::string &name) : AppError(Kind::rejected, QString::fromStdString(name))
    {
    }
};

// One record of the clipboard history, read-only.
struct ClipboardRecord {
    QString id;
    QString text;
    QStringList fragments;

    // Throws std::invalid_argument unless "id" and "text" are texts and "fragments" a list.
    static ClipboardRecord fromJson(const nlohmann::ordered_json &record);
    static std::optional<ClipboardRecord> tryParse(const nlohmann::ordered_json &record);
};

// The named commands of the clipboard facade, as the floating window sends them. Phone builds
// know more commands than the desktop ("send", "prepareFiles", "shareFiles", "saveFiles",
// "fileActionInfo"); a command a build does not know throws UnsupportedOperationError(name).
class ClipboardCommands {
public:
    virtual ~ClipboardCommands() = default;
    virtual QCoro::Task<Value> command(QString name, Value arguments = Value(Value::Map{})) = 0;
    // The stored icon order of the navigation bar ("getOrder").
    QCoro::Task<QList<int>> order();
};

// The command interface to the clipboard history (DesktopClipboard). Every command loads the
// history first and fails with its ClipboardHistoryError when the file cannot be read.
class LocalClipboard : public ClipboardCommands {
public:
    // Puts a text on the system clipboard.
    using ClipboardWriter = std::function<void(const QString &text)>;

    // Works on the given history; writes the system clipboard through QGuiApplication unless a
    // writer is given.
    explicit LocalClipboard(DesktopClipboard *history, ClipboardWriter writer = {});

    // "getRevision" → text; "getOrder" → list of ints; "setOrder" {"order"}; "delete" {"ids"};
    // "copy" {"text"}. Any other name throws UnsupportedOperationError(name).
    QCoro::Task<Value> command(QString name, Value arguments = Value(Value::Map{})) override;

    // The records, newest first. Stored entries that are not well-formed records are skipped.
    QCoro::Task<QList<ClipboardRecord>> records();
    QCoro::Task<> setOrder(QList<int> order);
    QCoro::Task<> deleteRecords(QStringList ids);
    QCoro::Task<> copy(QString text);

private:
    DesktopClipboard *m_history;
    ClipboardWriter m_writer;
};

// Empties the clipboard history through its command interface and yields the records left.
QCoro::Task<int> clearLocalClipboardHistory(LocalClipboard *clipboard);
