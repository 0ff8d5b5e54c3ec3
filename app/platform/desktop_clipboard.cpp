/*
 * Keeps a history of copied texts, newest first, together with an icon order, in one JSON file.
 * The host's "pending" call sets a flag and wakes a poll timer; a tick then drains the host, and
 * each text goes through append(), which builds the record on a worker and saves. m_records and
 * m_encoded run in parallel and must change together, index by index. Every change awaits load()
 * first, so a file that can't be read stops the change before it could be overwritten.
 */
#include "platform/desktop_clipboard.h"
#include "foundation/logging.h"

#include "foundation/detached.h"
#include "foundation/json_reading.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kChannel = QStringLiteral("quipnest/desktop_clipboard");
const QString kFileName = QStringLiteral("desktop_clipboard.json");
// Texts are fetched on a tick, so several "pending" calls within 200 ms share one drain.
constexpr int kDrainIntervalMs = 200;

// White space as the fragment rules count it: the ASCII spaces and the Unicode spaces (the
// full-width space U+3000 included), so an address ends where the text goes on after one.
#define QUIPSTOW_WS                                                                                                    \
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
// Where a web address ends besides white space: general punctuation (dashes, curly quotes,
// ellipsis), CJK symbols and punctuation, kana, CJK ideographs, Hangul, and the full-width forms
// ("，", "！", "（"...). A link written into Chinese text without a space stops there.
#define QUIPSTOW_LINK_END                                                                                              \
    "\\x{2010}-\\x{2027}\\x{3000}-\\x{30FF}\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{AC00}-\\x{D7AF}"                  \
    "\\x{F900}-\\x{FAFF}\\x{FE30}-\\x{FE4F}\\x{FF00}-\\x{FFEF}"

// Also counts U+0085, which QUIPSTOW_WS doesn't list, so it can stand inside a link match but not
// at its ends.
bool isTrimmedSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
        || u == 0xFEFF;
}

QString trimSpaces(const QString &s)
{
    // The kept part is [begin, end). A text of nothing but spaces makes both meet and gives an
    // empty string.
    qsizetype begin = 0, end = s.size();
    while (begin < end && isTrimmedSpace(s[begin]))
        ++begin;
    while (end > begin && isTrimmedSpace(s[end - 1]))
        --end;
    return s.mid(begin, end - begin);
}

// Drops closing punctuation that ends a sentence rather than the address: ".", ",", quotes and the
// like, and a closing bracket that has no opening partner inside the address.
QString trimLinkEnd(QString link)
{
    static const QString trailing = QStringLiteral(".,;:!?'\"");
    while (!link.isEmpty()) {
        const QChar last = link.back();
        QChar open;
        if (last == QLatin1Char(')'))
            open = QLatin1Char('(');
        else if (last == QLatin1Char(']'))
            open = QLatin1Char('[');
        else if (last == QLatin1Char('}'))
            open = QLatin1Char('{');
        if (!open.isNull()) {
            // Counts over the whole address and ignores the order of the brackets.
            if (link.count(open) >= link.count(last))
                break;  // "…/Foo_(bar)": the pair belongs to the address
        } else if (!trailing.contains(last)) {
            break;
        }
        link.chop(1);
    }
    return link;
}

// True for "2024-01-15", "15-01-2024", "01-15-2024", each optionally followed by an hour.
bool isDateOrTime(const QString &candidate)
{
    // Groups 1 to 3 hold the year-first form, 4 to 6 the year-last form and 7 the hour.
    static const QRegularExpression date(
        QStringLiteral("^(?:(\\d{4})-(\\d{1,2})-(\\d{1,2})|(\\d{1,2})-(\\d{1,2})-(\\d{4}))(?: (\\d{1,2}))?$"));
    const QRegularExpressionMatch m = date.match(candidate);
    if (!m.hasMatch())
        return false;
    const auto in = [](const QString &text, int low, int high) {
        const int v = text.toInt();
        return v >= low && v <= high;
    };
    // An hour of 24 or more means this is no date, and the candidate may still be a phone number.
    if (!m.captured(7).isEmpty() && !in(m.captured(7), 0, 23))
        return false;
    // Ranges are checked, not the calendar: "2024-02-31" counts as a date.
    if (!m.captured(1).isEmpty())
        return in(m.captured(2), 1, 12) && in(m.captured(3), 1, 31);
    const QString a = m.captured(4), b = m.captured(5);
    // Day-month and month-day are both tried. "13-25-2024" fits neither, since 13 and 25 are both
    // too large for a month.
    return (in(a, 1, 31) && in(b, 1, 12)) || (in(a, 1, 12) && in(b, 1, 31));
}

// A phone-number candidate as it is kept, or empty when it is none: an opening parenthesis without
// its partner is dropped, and a date or a time is not a phone number.
QString tidyPhone(QString phone, QStringView after)
{
    // "(0212-555-1234" has one opening and no closing bracket and becomes "0212-555-1234".
    while (phone.startsWith(QLatin1Char('(')) && phone.count(QLatin1Char('(')) > phone.count(QLatin1Char(')')))
        phone.remove(0, 1);
    // "10:30" goes on after the candidate: a time of day.
    if (after.size() >= 2 && after[0] == QLatin1Char(':') && after[1].isDigit())
        return {};
    // Checked after the bracket is dropped, so the match "(2024-01-15" is recognised as a date
    // too.
    if (isDateOrTime(phone))
        return {};
    return phone;
}

// Clears a flag at the end of a scope that may span suspensions. The flag is a member of the
// owner, so it must not be touched once the owner is gone.
struct FlagGuard {
    QPointer<QObject> owner;
    bool *flag;
    ~FlagGuard()
    {
        if (owner)
            *flag = false;
    }
};

using Json = DesktopClipboard::Json;

// A record as it stands in the file.
QByteArray encodeRecord(const Json &record)
{
    // Compact, on one line. Invalid UTF-8 is replaced, where the library's default would throw and
    // make the record impossible to save.
    return QByteArray::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A new record with its fragments, and its encoding: made on a worker, a long text takes a while.
struct MadeRecord {
    Json record;
    QByteArray encoded;
};
// Runs on a worker and therefore uses just its arguments and static functions, not the object's
// state.
MadeRecord makeRecord(const QString &id, const QString &text)
{
    Json fragmentList = Json::array();
    for (const QString &f : DesktopClipboard::fragments(text))
        fragmentList.push_back(f.toStdString());
    Json record = Json::object();
    record["id"] = id.toStdString();
    record["text"] = text.toStdString();
    record["fragments"] = std::move(fragmentList);
    // Encoded before the record is moved into the result.
    QByteArray encoded = encodeRecord(record);
    return {std::move(record), std::move(encoded)};
}

}  // namespace

DesktopClipboard::DesktopClipboard(BinaryMessenger *messenger, std::shared_ptr<Clock> clock,
                                   std::shared_ptr<TimerFactory> timers, std::optional<QString> directory,
                                   QObject *parent)
    : QObject(parent), m_channel(kChannel, messenger), m_clock(std::move(clock)), m_timers(std::move(timers)),
      m_storage(std::make_shared<FileStorage>(kFileName, std::move(directory)))
{
    QPointer<DesktopClipboard> self(this);
    // The handler may be called after the object is gone, hence the weak pointer; the host gets a
    // success answer either way.
    m_channel.setMethodCallHandler([self](const MethodCall &call, MethodResult result) {
        if (call.method != QLatin1String("pending")) {
            result.notImplemented();
            return;
        }
        if (self)
            self->onPending();
        result.success();
    });
}

DesktopClipboard::~DesktopClipboard() = default;

QString DesktopClipboard::filePath() const { return m_storage->filePath(); }

bool DesktopClipboard::validOrder(const QList<int> &order)
{
    // The size check is needed beside the set: [0,1,2,3,3] has the right set but one entry too
    // many. [0,1,1,3] has the right size and fails on the set.
    if (order.size() != 4)
        return false;
    const QSet<int> ids(order.begin(), order.end());
    return ids == QSet<int>{0, 1, 2, 3};
}

QStringList DesktopClipboard::fragments(const QString &text)
{
    // At one position the alternatives are tried from left to right: link, mail address, phone
    // number. The search goes on behind a match, so digits inside a link aren't found again as a
    // phone number.
    static const QRegularExpression pattern(QStringLiteral("(?<link>https?://[^" QUIPSTOW_WS QUIPSTOW_LINK_END "<>]+)"
                                                           "|[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"
                                                           "|(?<phone>\\+?\\(?[0-9][0-9 ()\\-]{5,}[0-9])"));
    QStringList found;
    QSet<QString> seen;
    // Only the beginning of a very long text is searched. The view starts at 0, so match offsets
    // also hold for the full text.
    auto it = pattern.globalMatch(QStringView(text).left(kFragmentScanLimit));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString match = trimSpaces(m.captured(0));
        // A named group with a length tells which alternative matched; a mail address has none and
        // is just trimmed.
        if (m.capturedLength(u"link") > 0)
            match = trimLinkEnd(match);
        else if (m.capturedLength(u"phone") > 0)
            match = tidyPhone(match, QStringView(text).mid(m.capturedEnd(0), 2));
        if (match.isEmpty() || seen.contains(match))
            continue;
        seen.insert(match);
        found << match;
    }
    return found;
}

QCoro::Task<> DesktopClipboard::load()
{
    // Loading happens once. Later calls return at once, so the other methods can await this
    // without a check.
    if (m_loaded)
        co_return;
    QPointer<DesktopClipboard> self(this);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await m_storage->readBytes();
    } catch (const std::exception &e) {
        throw ClipboardHistoryError(QString::fromUtf8(e.what()), AppError::Kind::storage);
    }
    if (!self || m_loaded)
        co_return;  // another load got there first
    // Everything is parsed into locals first; a throw below leaves the members as they were and
    // the object not loaded, so a later call can try again.
    QList<Json> records;
    QList<QByteArray> encoded;
    std::optional<QList<int>> order;
    if (bytes) {
        Json data;
        try {
            data = jsonreading::parse(*bytes);
        } catch (const AppError &e) {
            throw ClipboardHistoryError(QStringLiteral("desktop_clipboard.json cannot be read: ") + e.detail());
        }
        if (!data.is_object())
            throw ClipboardHistoryError(QStringLiteral("desktop_clipboard.json does not hold an object"));
        if (const auto r = data.find("records"); r != data.end() && !r->is_null()) {
            if (!r->is_array())
                throw ClipboardHistoryError(QStringLiteral("\"records\" in desktop_clipboard.json is not a list"));
            // Entries that are not records stay in the file as they are; readers skip them.
            records.reserve(qsizetype(r->size()));
            encoded.reserve(qsizetype(r->size()));
            for (Json &entry : *r) {
                // Encoded before the move, which takes the entry's content away.
                encoded << encodeRecord(entry);
                records << std::move(entry);
            }
        }
        if (const auto o = data.find("order"); o != data.end() && !o->is_null()) {
            if (!o->is_array())
                throw ClipboardHistoryError(QStringLiteral("\"order\" in desktop_clipboard.json is not a list"));
            // A list of another length is ignored and the current order stays, whereas a wrong
            // type among four entries throws.
            if (o->size() == 4) {
                QList<int> candidate;
                for (const Json &entry : *o) {
                    if (!entry.is_number_integer())
                        throw ClipboardHistoryError(QStringLiteral(
                            "\"order\" in desktop_clipboard.json holds a value that is not a whole number"));
                    const auto v = entry.get<qint64>();
                    // Clamped before narrowing: 4294967296 could turn into a valid 0 as an int,
                    // but becomes 4 here and fails validOrder().
                    candidate << static_cast<int>(std::clamp<qint64>(v, -1, 4));
                }
                if (validOrder(candidate))
                    order = candidate;
            }
        }
    }
    // Reached also without a file, which gives an empty, loaded history. No suspension lies
    // between these assignments, so nobody sees the two lists out of step.
    m_records = std::move(records);
    m_encoded = std::move(encoded);
    m_loaded = true;
    if (order && *order != m_order) {
        m_order = *order;
        emit orderChanged();
    }
}

QCoro::Task<> DesktopClipboard::start()
{
    co_await load();
    // The timer exists once the host has accepted; m_startSent covers the time before that, so a
    // second call during the wait sends nothing.
    if (m_pollTimer || m_startSent)
        co_return;
    QPointer<DesktopClipboard> self(this);
    m_startSent = true;
    try {
        const QString method = QStringLiteral("start");
        const Value none;
        co_await m_channel.invokeMethod(method, none);
    } catch (...) {
        // Reset so that start() can be tried again after a failure.
        if (self)
            m_startSent = false;
        throw;
    }
    if (!self)
        co_return;
    m_pollTimer = m_timers->repeating();
    connect(m_pollTimer.get(), &RepeatingTimer::timeout, this, &DesktopClipboard::onPollTick);
    // A "pending" that came before the timer existed has only set the flag; it is picked up here.
    if (m_pending)
        m_pollTimer->start(kDrainIntervalMs);
}

bool DesktopClipboard::isPolling() const { return m_pollTimer && m_pollTimer->isActive(); }

void DesktopClipboard::onPending()
{
    m_pending = true;
    // Before start() is through there is no timer, and the flag alone is kept. A running timer
    // isn't restarted, so frequent calls can't push the tick back.
    if (m_pollTimer && !m_pollTimer->isActive())
        m_pollTimer->start(kDrainIntervalMs);
}

void DesktopClipboard::onPollTick()
{
    if (m_draining)
        return;  // the next tick looks again
    // Nothing new since the last drain: the timer stops until onPending() wakes it again.
    if (!m_pending) {
        m_pollTimer->stop();
        return;
    }
    launchDetached(drain(), QStringLiteral("clipboard drain"));
}

QCoro::Task<> DesktopClipboard::drain()
{
    if (m_draining)
        co_return;
    m_draining = true;
    // Cleared before the call, not after it: a "pending" that arrives during the wait sets it
    // again and leads to another drain.
    m_pending = false;  // this drain takes everything the host holds
    QPointer<DesktopClipboard> self(this);
    FlagGuard guard{QPointer<QObject>(this), &m_draining};
    try {
        const QString method = QStringLiteral("drain");
        const Value none;
        const Value reply = co_await m_channel.invokeMethod(method, none);
        if (!self)
            co_return;
        std::optional<std::string> firstFailure;
        for (const Value &item : reply.toList()) {
            if (!item.isString())
                continue;
            // A failed save keeps the record in memory; the rest of the batch is still taken in
            // and reaches the disk with the next save that succeeds.
            const QString text = item.toString();
            try {
                // Awaited one by one, so the texts are put in front in the host's order and the
                // last of the batch ends up as the newest.
                co_await append(text);
            } catch (const std::exception &e) {
                if (!firstFailure)
                    firstFailure = exceptionTypeName(e).toStdString();
            }
            if (!self)
                co_return;
        }
        // One warning for the batch, with the type name of the first error and none of the copied
        // text.
        if (firstFailure)
            qCWarning(lcPlatform, "Desktop clipboard capture failed: %s", firstFailure->c_str());
    } catch (const std::exception &e) {
        qCWarning(lcPlatform, "Desktop clipboard capture failed: %s", qPrintable(exceptionTypeName(e)));
    }
}

QCoro::Task<> DesktopClipboard::append(QString text)
{
    if (text.isEmpty())
        co_return;
    QPointer<DesktopClipboard> self(this);
    co_await load();
    if (!self)
        co_return;
    // The running number keeps ids apart within one microsecond: time 1700000000000000 and number
    // 3 give "1700000000000000-3".
    const QString id = QString::number(m_clock->nowMicros()) + QLatin1Char('-') + QString::number(m_nextSeq++);
    // The fragments of a long text take a while: found (and the record encoded) on a worker.
    QFuture<MadeRecord> making = QtConcurrent::run(makeRecord, id, text);
    MadeRecord made = co_await making;
    if (!self)
        co_return;
    // Both lists grow at the front with no suspension in between, so equal indexes still mean the
    // same record.
    m_encoded.prepend(std::move(made.encoded));
    m_records.prepend(std::move(made.record));
    // Raised before saving, because the record stays in memory even if the save fails.
    ++m_revision;
    co_await save();
}

QCoro::Task<> DesktopClipboard::deleteRecords(QStringList ids)
{
    QPointer<DesktopClipboard> self(this);
    co_await load();
    if (!self)
        co_return;
    const QSet<QString> gone(ids.begin(), ids.end());
    QList<Json> records;
    QList<QByteArray> encoded;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        const Json &record = m_records[i];
        // Entries that are no objects, or have no text as id, can't be named for deletion and are
        // kept.
        if (record.is_object()) {
            const auto id = record.find("id");
            if (id != record.end() && id->is_string() && gone.contains(QString::fromStdString(id->get<std::string>())))
                continue;
        }
        records << record;
        encoded << m_encoded[i];
    }
    m_records = std::move(records);
    m_encoded = std::move(encoded);
    ++m_revision;
    // Runs even if no id matched. If it fails, the records stay deleted in memory.
    co_await save();
}

QCoro::Task<> DesktopClipboard::setOrder(QList<int> order)
{
    QPointer<DesktopClipboard> self(this);
    co_await load();
    if (!self)
        co_return;
    if (!validOrder(order))
        throw AppError(AppError::Kind::rejected, QStringLiteral("Invalid keyboard icon order"));
    const QList<int> previous = m_order;
    m_order = order;
    // Signalled before the save, so listeners follow at once; a failed save restores the old order
    // and signals again.
    emit orderChanged();
    try {
        co_await save();
    } catch (...) {
        if (self) {
            m_order = previous;
            emit orderChanged();
        }
        throw;
    }
}

QCoro::Task<> DesktopClipboard::save()
{
    // The state of this moment: the encoded records are shared with the worker, which puts the
    // file together; the storage's worker writes one file at a time, in call order.
    std::function<QByteArray()> produce = [records = m_encoded, order = m_order]() {
        // 32 is the fixed part: 12 bytes up to the first bracket, 11 for the order's key, 7 for
        // "0,1,2,3" and 2 to close. Records of 100 and 50 bytes reserve 32 + 101 + 51 = 184 and
        // use 183, as the last one has no comma.
        qsizetype size = 32;
        for (const QByteArray &r : records)
            size += r.size() + 1;
        QByteArray out;
        out.reserve(size);
        out.append("{\"records\":[");
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (i)
                out.append(',');
            out.append(records[i]);
        }
        out.append("],\"order\":[");
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (i)
                out.append(',');
            out.append(QByteArray::number(order[i]));
        }
        out.append("]}");
        return out;
    };
    co_await m_storage->writeUtf8(std::move(produce));
}

QString DesktopClipboard::moveBrokenFileAside()
{
    const QString path = filePath();
    // Gives a name like "desktop_clipboard.json.corrupt-20240115-103000". A second move within the
    // same second meets that name and throws, leaving the earlier copy alone.
    const QString target = path + QStringLiteral(".corrupt-")
        + QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::exists(target) || !QFile::rename(path, target))
        throw AppError(AppError::Kind::storage, QStringLiteral("cannot move %1 aside").arg(path));
    // The next load() then reads afresh and, with the file gone, starts an empty history. m_order
    // keeps its value.
    m_loaded = false;
    m_records.clear();
    m_encoded.clear();
    return target;
}
