/*
 * Answers dialog requests from a queue, so that the code under test runs without a user. Each
 * request method turns its arguments into a map through QmlDialogs::toMap, hands it to next(),
 * and, except for sheets, converts the QVariant that comes back to its own result type. Answers
 * are used in the order they were queued, whatever the kind of dialog, so a test must queue them
 * in the order the requests come.
 */
#include "support/scripted_dialogs.h"

#include <QVariantList>

void ScriptedDialogs::answer(const QVariant &value)
{
    auto a = std::make_shared<DialogAnswer>();
    a->resolve(value);
    m_queue.push_back(a);
}

std::shared_ptr<DialogAnswer> ScriptedDialogs::hold()
{
    // Queue and caller share this object, so the test may resolve it before the request arrives or
    // while it waits.
    auto a = std::make_shared<DialogAnswer>();
    m_queue.push_back(a);
    return a;
}

QCoro::Task<QVariant> ScriptedDialogs::next(QString kind, QVariantMap spec)
{
    // Recording the call and taking its answer both happen before any waiting, so a second request
    // made while the first is open gets the next answer in the queue.
    m_calls << Call{kind, spec};
    std::shared_ptr<DialogAnswer> a;
    if (m_queue.empty()) {
        a = std::make_shared<DialogAnswer>();
        a->resolve(QVariant());
    } else {
        a = m_queue.front();
        m_queue.pop_front();
    }
    return awaitAnswer(a);
}

QCoro::Task<bool> ScriptedDialogs::confirm(ConfirmSpec spec)
{
    const QVariantMap map = QmlDialogs::toMap(spec);
    const QVariant v = co_await next(QStringLiteral("confirm"), map);
    co_return confirmAnswer(v);
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::promptText(PromptSpec spec)
{
    const QVariantMap map = QmlDialogs::toMap(spec);
    const QVariant v = co_await next(QStringLiteral("prompt"), map);
    co_return promptAnswer(v);
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::chooseOne(ChoiceSpec spec)
{
    const QVariantMap map = QmlDialogs::toMap(spec);
    const QVariant v = co_await next(QStringLiteral("choice"), map);
    co_return answerText(v);
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::actionSheet(QList<ActionRow> rows)
{
    const QVariantMap map = QmlDialogs::toMap(rows);
    const QVariant v = co_await next(QStringLiteral("actions"), map);
    co_return answerText(v);
}

QCoro::Task<std::optional<QString>> ScriptedDialogs::popupMenu(QPointF at, QList<MenuEntry> entries)
{
    const QVariantMap map = QmlDialogs::toMap(at, entries);
    const QVariant v = co_await next(QStringLiteral("menu"), map);
    co_return answerText(v);
}

QCoro::Task<QVariant> ScriptedDialogs::openSheet(SheetSpec spec)
{
    const QVariantMap map = QmlDialogs::toMap(spec);
    const QVariant v = co_await next(QStringLiteral("sheet"), map);
    co_return v;
}
