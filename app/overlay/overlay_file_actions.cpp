/*
 * Turns one fixed list of files into clipboard commands and checks the type of each reply.
 * prepare, share and save send a new command on every call, whereas saveTarget sends its question
 * once and keeps the shared future in m_saveTarget. askSaveTarget starts that same question
 * without a waiting caller. A text answer sets m_saveTargetKnown and emits saveTargetChanged.
 */
#include "overlay/overlay_file_actions.h"

#include "foundation/detached.h"
#include "overlay/hoverpane/overlay_position.h"
#include "platform/local_clipboard.h"

#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace {
Value filesValue(const QList<OverlayFile> &files)
{
    Value::List list;
    for (const OverlayFile &f : files)
        list.emplace_back(
            Value::Map{{Value("id"), Value(f.id)}, {Value("name"), Value(f.name)}, {Value("path"), Value(f.path)}});
    return Value(std::move(list));
}

// A reply that must be a text.
QString textReply(const Value &reply, const char *command)
{
    if (!reply.isString())
        throw OverlayReplyTypeError(QStringLiteral("\"%1\" answered with no text").arg(command));
    return reply.toString();
}
}  // namespace

OverlayFileActions::OverlayFileActions(QList<OverlayFile> files, std::optional<QString> text,
                                       ClipboardCommands *clipboard, QObject *parent)
    : QObject(parent), m_files(std::move(files)), m_text(std::move(text)), m_clipboard(clipboard)
{
}

QCoro::Task<QList<QMap<QString, QString>>> OverlayFileActions::prepare()
{
    const Value arguments(Value::Map{{Value("files"), filesValue(m_files)}});
    const QString command = QStringLiteral("prepareFiles");
    const Value reply = co_await m_clipboard->command(command, arguments);
    if (!reply.isList())
        throw OverlayReplyTypeError(QStringLiteral("\"prepareFiles\" answered with no list"));
    QList<QMap<QString, QString>> prepared;
    // One bad entry fails the whole call; an empty reply list gives an empty result.
    for (const Value &entry : reply.toList()) {
        if (!entry.isMap())
            throw OverlayReplyTypeError(QStringLiteral("an entry of \"prepareFiles\" is no map"));
        QMap<QString, QString> map;
        for (const auto &[key, value] : entry.toMap()) {
            if (!key.isString() || !value.isString())
                throw OverlayReplyTypeError(QStringLiteral("an entry of \"prepareFiles\" holds no text"));
            // A key that occurs twice keeps its last value.
            map.insert(key.toString(), value.toString());
        }
        prepared << map;
    }
    co_return prepared;
}

QCoro::Task<bool> OverlayFileActions::share(QString title)
{
    Value::Map map{{Value("files"), filesValue(m_files)}};
    // An unset text leaves the key out, while a set but empty text is still sent.
    if (m_text)
        map.emplace_back(Value("text"), Value(*m_text));
    map.emplace_back(Value("title"), Value(title));
    const QString command = QStringLiteral("shareFiles");
    const Value arguments(std::move(map));
    const Value reply = co_await m_clipboard->command(command, arguments);
    // A reply that is no bool counts as not shared instead of throwing, unlike in prepare and
    // save.
    co_return reply.isBool() && reply.toBool();
}

QCoro::Task<QString> OverlayFileActions::save()
{
    const Value arguments(Value::Map{{Value("files"), filesValue(m_files)}});
    const QString command = QStringLiteral("saveFiles");
    const Value reply = co_await m_clipboard->command(command, arguments);
    co_return textReply(reply, "saveFiles");
}

QCoro::Task<QString> OverlayFileActions::saveTarget()
{
    if (!m_saveTarget) {
        auto promise = std::make_shared<QPromise<QString>>();
        // The future is stored before the command goes out, so a call arriving while the answer is
        // pending finds it and sends nothing. It is never reset, so a failure is also kept for
        // later calls.
        m_saveTarget = promise->future();
        promise->start();
        const Value arguments(Value::Map{{Value("files"), filesValue(m_files)}});
        QPointer<OverlayFileActions> self(this);
        // The lambda captures nothing and takes what it needs as parameters: the coroutine's frame
        // keeps those alive after the lambda object itself is gone.
        launchDetached(
            [](QCoro::Task<Value> asking, std::shared_ptr<QPromise<QString>> answer,
               QPointer<OverlayFileActions> owner) -> QCoro::Task<> {
                try {
                    // A reply that is no text throws here and so reaches the waiting callers as a
                    // failure too.
                    const QString target = textReply(co_await std::move(asking), "fileActionInfo");
                    answer->addResult(target);
                    answer->finish();
                    // This object may be deleted while the command runs. The promise is answered
                    // regardless, but the flag and the signal need a living owner.
                    if (owner) {
                        owner->m_saveTargetKnown = true;
                        Q_EMIT owner->saveTargetChanged();
                    }
                } catch (...) {
                    answer->setException(std::current_exception());
                    answer->finish();
                }
            }(m_clipboard->command(QStringLiteral("fileActionInfo"), arguments), promise, self),
            QStringLiteral("asking where files are saved"));
    }
    QFuture<QString> answer = *m_saveTarget;
    const QString target = co_await answer;
    co_return target;
}

void OverlayFileActions::askSaveTarget()
{
    launchDetached(
        [](QCoro::Task<QString> asking) -> QCoro::Task<> {
            try {
                // The text itself is dropped here; success shows through saveTargetKnown.
                co_await std::move(asking);
            } catch (const std::exception &) {
                // A failed answer only keeps the Save link away.
            }
        }(saveTarget()),
        QStringLiteral("asking where files are saved"));
}
