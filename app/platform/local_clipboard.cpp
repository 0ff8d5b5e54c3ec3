/*
 * Runs the named clipboard-history commands against a DesktopClipboard and turns its stored JSON
 * entries into typed records. The typed calls setOrder(), deleteRecords(), copy() and order() only
 * pack or unpack a Value and go through command(), so its checks hold for them too. records()
 * bypasses command() and parses a snapshot of the history on the thread pool. Both paths load the
 * history before using it. The history is borrowed, so it must outlive every call still waiting on
 * it.
 */
#include "platform/local_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

using Json = nlohmann::ordered_json;

// The shape is checked before any value is taken out, so a malformed record always ends in
// std::invalid_argument, the one exception tryParse() turns into "no record". Extra keys are
// ignored, and an empty fragment list is accepted.
ClipboardRecord ClipboardRecord::fromJson(const Json &record)
{
    if (!record.is_object())
        throw std::invalid_argument("a clipboard record is not an object");
    const auto id = record.find("id");
    const auto text = record.find("text");
    const auto fragments = record.find("fragments");
    if (id == record.end() || !id->is_string() || text == record.end() || !text->is_string()
        || fragments == record.end() || !fragments->is_array())
        throw std::invalid_argument("a clipboard record lacks its id, text or fragments");
    ClipboardRecord out;
    out.id = QString::fromStdString(id->get<std::string>());
    out.text = QString::fromStdString(text->get<std::string>());
    for (const Json &f : *fragments) {
        if (!f.is_string())
            throw std::invalid_argument("a clipboard record's fragment is not a text");
        out.fragments << QString::fromStdString(f.get<std::string>());
    }
    return out;
}

std::optional<ClipboardRecord> ClipboardRecord::tryParse(const Json &record)
{
    try {
        return fromJson(record);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

LocalClipboard::LocalClipboard(DesktopClipboard *history, ClipboardWriter writer)
    : m_history(history), m_writer(std::move(writer))
{
    // With the default writer, a process that has no QGuiApplication gets an exception when it
    // copies, instead of reaching for a clipboard that does not exist.
    if (!m_writer) {
        m_writer = [](const QString &text) {
            if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
                throw std::runtime_error("no system clipboard");
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        };
    }
}

QCoro::Task<Value> LocalClipboard::command(QString name, Value arguments)
{
    DesktopClipboard *history = m_history;
    const ClipboardWriter writer = m_writer;  // this object may be gone after the first wait
    co_await history->load();
    if (name == QLatin1String("getRevision"))
        co_return Value(history->revision());
    if (name == QLatin1String("getOrder")) {
        Value::List list;
        for (int id : history->order())
            list.emplace_back(id);
        co_return Value(std::move(list));
    }
    if (name == QLatin1String("setOrder")) {
        QList<int> order;
        for (const Value &v : arguments["order"].toList()) {
            if (!v.isInt())
                throw std::invalid_argument("Invalid keyboard icon order");
            // Clamped while still 64 bits wide, so the narrowing cast cannot wrap: 9 is stored as
            // 4 and -7 as -1. Duplicates are passed on as they are.
            order << static_cast<int>(std::clamp<int64_t>(v.toInt(), -1, 4));
        }
        co_await history->setOrder(order);
        co_return Value();
    }
    if (name == QLatin1String("delete")) {
        // Anything that does not convert to a list of texts is refused before the history is
        // touched.
        const std::optional<QStringList> ids = arguments["ids"].toStringList();
        if (!ids)
            throw std::invalid_argument("\"ids\" must be a list of texts");
        co_await history->deleteRecords(*ids);
        co_return Value();
    }
    if (name == QLatin1String("copy")) {
        writer(arguments["text"].toString());
        co_return Value();
    }
    // Reached only after the load, so with an unreadable history even an unknown name fails with
    // the load error.
    throw UnsupportedOperationError(name.toStdString());
}

QCoro::Task<QList<ClipboardRecord>> LocalClipboard::records()
{
    DesktopClipboard *history = m_history;
    co_await history->load();
    // Read on the pool from the history as it stands: a long history would hold the window up.
    QFuture<QList<ClipboardRecord>> reading = QtConcurrent::run([entries = history->records()]() {
        // Works on the captured entries alone; neither this object nor the history is touched from
        // the pool thread.
        QList<ClipboardRecord> out;
        out.reserve(entries.size());
        for (const Json &entry : entries) {
            if (auto record = ClipboardRecord::tryParse(entry))
                out << std::move(*record);
        }
        return out;
    });
    co_return co_await reading;
}

QCoro::Task<QList<int>> ClipboardCommands::order()
{
    const QString name = QStringLiteral("getOrder");
    const Value none(Value::Map{});
    const Value list = co_await command(name, none);
    QList<int> out;
    for (const Value &v : list.toList())
        out << static_cast<int>(v.toInt());
    co_return out;
}

QCoro::Task<> LocalClipboard::setOrder(QList<int> order)
{
    Value::List list;
    for (int id : order)
        list.emplace_back(id);
    const QString name = QStringLiteral("setOrder");
    const Value args(Value::Map{{Value("order"), Value(std::move(list))}});
    co_await command(name, args);
}

QCoro::Task<> LocalClipboard::deleteRecords(QStringList ids)
{
    const QString name = QStringLiteral("delete");
    const Value args(Value::Map{{Value("ids"), Value::stringList(ids)}});
    co_await command(name, args);
}

QCoro::Task<> LocalClipboard::copy(QString text)
{
    const QString name = QStringLiteral("copy");
    const Value args(Value::Map{{Value("text"), Value(text)}});
    co_await command(name, args);
}

// Deletes by id the records it can read, then reads again. Entries that tryParse() skips are
// neither deleted nor counted, while a record added in between is counted: three records cleared
// and one arriving meanwhile yields 1. The clipboard must live until the task ends.
QCoro::Task<int> clearLocalClipboardHistory(LocalClipboard *clipboard)
{
    QList<ClipboardRecord> records = co_await clipboard->records();
    QStringList ids;
    for (const ClipboardRecord &r : std::as_const(records))
        ids.append(r.id);
    if (!ids.isEmpty())
        co_await clipboard->deleteRecords(ids);
    records = co_await clipboard->records();
    co_return int(records.size());
}
