/*
 * Turns dialog requests into awaitable answers. A typed call such as confirm() flattens its spec
 * into a map, and ask() files a DialogAnswer under a new id and emits requested(). The view later
 * calls complete() with that id, which resolves the answer and wakes the coroutine, and the raw
 * QVariant is then narrowed to the caller's type. m_open holds the requests still waiting; an
 * entry is removed before its answer is resolved, so each request is settled from there at most
 * once.
 */
#include "widgets/dialogs.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

void DialogAnswer::resolve(const QVariant &value)
{
    if (m_done)
        return;
    // Set before any waiter is scheduled, so a coroutine that starts waiting from now on passes
    // await_ready() and does not suspend.
    m_done = true;
    m_value = value;
    // The handles are moved out so that none can be resumed twice; clear() is there because a
    // moved-from vector has no guaranteed content.
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    // Resume outside the caller's stack (often a QML signal handler).
    for (auto h : waiters)
        QTimer::singleShot(0, [h]() { h.resume(); });
}

QCoro::Task<QVariant> awaitAnswer(std::shared_ptr<DialogAnswer> answer)
{
    // The awaiter holds only a raw pointer to the answer. The by-value parameter lives in this
    // coroutine's frame and keeps the answer alive until await_resume() has read it.
    auto awaiter = answer->wait();
    QVariant value = co_await awaiter;
    co_return value;
}

std::optional<QString> answerText(const QVariant &value)
{
    // The type is checked because toString() would also convert other values: a number 5 gives
    // none here, not "5". An empty string does pass.
    if (!value.isValid() || value.isNull() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QString> promptAnswer(const QVariant &value)
{
    auto text = answerText(value);
    // A blank entry counts as no answer: "  a b " gives "a b", while three spaces give none.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

// toBool() alone would accept a 1 or the string "true", so the type must be bool as well.
bool confirmAnswer(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

QCoro::Task<QVariant> Dialogs::recordChord(QObject *recorder, QUrl view)
{
    SheetSpec spec;
    spec.view = view;
    spec.model = recorder;
    spec.bottomSheet = false;
    spec.key = QStringLiteral("chord-dialog");
    // Goes through the virtual openSheet(), so each presenter gets chord recording without
    // implementing it. The task is handed on without being awaited here.
    return openSheet(spec);
}

QmlDialogs::QmlDialogs(QObject *parent) : QObject(parent) {}

QmlDialogs::~QmlDialogs()
{
    // Requests still open are resolved with a null value, otherwise their coroutines would stay
    // suspended for good. Unlike dismissAll(), no withdrawn() is emitted.
    const auto open = m_open;
    m_open.clear();
    for (const auto &answer : open)
        answer->resolve(QVariant());
}

QVariantMap QmlDialogs::toMap(const ConfirmSpec &spec)
{
    // The key strings are the contract with the view, which sees only this map, so a renamed key
    // must change on both sides.
    return {{QStringLiteral("title"), spec.title},
            {QStringLiteral("text"), spec.text},
            {QStringLiteral("cancelLabel"), spec.cancelLabel},
            {QStringLiteral("okLabel"), spec.okLabel},
            {QStringLiteral("destructive"), spec.destructive},
            {QStringLiteral("cancellable"), spec.cancellable},
            {QStringLiteral("textMaxLines"), spec.textMaxLines},
            {QStringLiteral("key"), spec.key}};
}

QVariantMap QmlDialogs::toMap(const PromptSpec &spec)
{
    return {{QStringLiteral("title"), spec.title},
            {QStringLiteral("initial"), spec.initial},
            {QStringLiteral("hint"), spec.hint},
            {QStringLiteral("maxLength"), spec.maxLength},
            {QStringLiteral("suffix"), spec.suffix},
            {QStringLiteral("helperText"), spec.helperText},
            {QStringLiteral("okLabel"), spec.okLabel},
            {QStringLiteral("cancelLabel"), spec.cancelLabel},
            {QStringLiteral("compactThreshold"), spec.compactThreshold},
            {QStringLiteral("key"), spec.key}};
}

QVariantMap QmlDialogs::toMap(const ChoiceSpec &spec)
{
    QVariantList options;
    for (const auto &o : spec.options)
        options << QVariantMap{{QStringLiteral("value"), o.value},
                               {QStringLiteral("label"), o.label},
                               {QStringLiteral("checked"), o.checked}};
    // The style enum is sent as a plain bool, so the view needs no knowledge of the C++ type.
    return {{QStringLiteral("title"), spec.title},
            {QStringLiteral("options"), options},
            {QStringLiteral("emptyText"), spec.emptyText},
            {QStringLiteral("bottomSheet"), spec.style == ChoiceStyle::bottomSheet},
            {QStringLiteral("key"), spec.key}};
}

QCoro::Task<QVariant> QmlDialogs::ask(QString kind, QVariantMap spec)
{
    // Ids count up from 1 and are not handed out again, so a late complete() for a closed popup
    // cannot settle a newer request.
    const int id = m_nextId++;
    auto answer = std::make_shared<DialogAnswer>();
    // Must come before the signal: a view that answers inside its handler calls complete() at
    // once, and an id not yet filed would be ignored, leaving the caller waiting.
    m_open.insert(id, answer);
    Q_EMIT requested(id, kind, spec);
    return awaitAnswer(answer);
}

void QmlDialogs::complete(int id, const QVariant &value)
{
    // take() gives a null pointer for an id that is unknown or already settled, so a repeated
    // answer has no effect.
    const auto answer = m_open.take(id);
    if (answer)
        answer->resolve(value);
}

void QmlDialogs::dismissAll()
{
    // Works on a copy with m_open already empty, because handlers of withdrawn() run inside the
    // loop and may call complete() or open a new request. Such a call then neither disturbs the
    // iteration nor settles an entry twice.
    const auto open = m_open;
    m_open.clear();
    for (auto it = open.begin(); it != open.end(); ++it) {
        Q_EMIT withdrawn(it.key());
        it.value()->resolve(QVariant());
    }
}

QCoro::Task<bool> QmlDialogs::confirm(ConfirmSpec spec)
{
    const QVariantMap map = toMap(spec);
    // Nothing after this wait touches the presenter, so the coroutine can finish even if the wait
    // was ended by the presenter's destructor. The other typed requests follow the same pattern.
    const QVariant v = co_await ask(QStringLiteral("confirm"), map);
    co_return confirmAnswer(v);
}

QCoro::Task<std::optional<QString>> QmlDialogs::promptText(PromptSpec spec)
{
    const QVariantMap map = toMap(spec);
    const QVariant v = co_await ask(QStringLiteral("prompt"), map);
    co_return promptAnswer(v);
}

QCoro::Task<std::optional<QString>> QmlDialogs::chooseOne(ChoiceSpec spec)
{
    const QVariantMap map = toMap(spec);
    const QVariant v = co_await ask(QStringLiteral("choice"), map);
    co_return answerText(v);
}

QVariantMap QmlDialogs::toMap(const QList<ActionRow> &rows)
{
    QVariantList list;
    for (const auto &r : rows)
        list << QVariantMap{{QStringLiteral("key"), r.key},
                            {QStringLiteral("label"), r.label},
                            {QStringLiteral("icon"), r.icon},
                            {QStringLiteral("value"), r.value},
                            {QStringLiteral("destructive"), r.destructive},
                            {QStringLiteral("centred"), r.centred}};
    return {{QStringLiteral("rows"), list}};
}

QVariantMap QmlDialogs::toMap(QPointF at, const QList<MenuEntry> &entries)
{
    QVariantList list;
    for (const auto &e : entries)
        list << QVariantMap{
            {QStringLiteral("value"), e.value}, {QStringLiteral("label"), e.label}, {QStringLiteral("icon"), e.icon}};
    return {{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}, {QStringLiteral("entries"), list}};
}

QVariantMap QmlDialogs::toMap(const SheetSpec &spec)
{
    // The model travels as a bare QObject pointer and is not owned by the request, so whoever
    // opens the sheet has to keep it alive.
    return {{QStringLiteral("view"), spec.view},
            {QStringLiteral("model"), QVariant::fromValue<QObject *>(spec.model)},
            {QStringLiteral("bottomSheet"), spec.bottomSheet},
            {QStringLiteral("heightRatio"), spec.heightRatio},
            {QStringLiteral("dismissible"), spec.dismissible},
            {QStringLiteral("key"), spec.key}};
}

QCoro::Task<std::optional<QString>> QmlDialogs::actionSheet(QList<ActionRow> rows)
{
    const QVariantMap map = toMap(rows);
    const QVariant v = co_await ask(QStringLiteral("actions"), map);
    co_return answerText(v);
}

QCoro::Task<std::optional<QString>> QmlDialogs::popupMenu(QPointF at, QList<MenuEntry> entries)
{
    const QVariantMap map = toMap(at, entries);
    const QVariant v = co_await ask(QStringLiteral("menu"), map);
    co_return answerText(v);
}

QCoro::Task<QVariant> QmlDialogs::openSheet(SheetSpec spec)
{
    const QVariantMap map = toMap(spec);
    const QVariant v = co_await ask(QStringLiteral("sheet"), map);
    // The value is passed on unconverted, since its type depends on the view that was shown.
    co_return v;
}
