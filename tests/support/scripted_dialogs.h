#pragma once

#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QList>
#include <QPair>
#include <QVariant>

#include <deque>
#include <memory>

// A dialog presenter for tests: every request is recorded, and answered from a queue of scripted
// answers (true/false for confirm, a text for prompts and choices, a null QVariant for "none").
// An answer can be held open: the request then waits until the test releases it. A request with
// no scripted answer left resolves to "none".
class ScriptedDialogs final : public Dialogs {
public:
    struct Call {
        QString kind;  // "confirm", "prompt", "choice", "actions", "menu", "sheet"
        QVariantMap spec;
    };

    // Queues an answer.
    void answer(const QVariant &value);
    void answerNone() { answer(QVariant()); }
    // Queues an answer that stays open until the returned handle is resolved.
    std::shared_ptr<DialogAnswer> hold();

    const QList<Call> &calls() const { return m_calls; }
    const Call &last() const { return m_calls.last(); }
    int pendingAnswers() const { return int(m_queue.size()); }

    QCoro::Task<bool> confirm(ConfirmSpec spec) override;
    QCoro::Task<std::optional<QString>> promptText(PromptSpec spec) override;
    QCoro::Task<std::optional<QString>> chooseOne(ChoiceSpec spec) override;
    QCoro::Task<std::optional<QString>> actionSheet(QList<ActionRow> rows) override;
    QCoro::Task<std::optional<QString>> popupMenu(QPointF at, QList<MenuEntry> entries) override;
    QCoro::Task<QVariant> openSheet(SheetSpec spec) override;

private:
    QCoro::Task<QVariant> next(QString kind, QVariantMap spec);
    QList<Call> m_calls;
    std::deque<std::shared_ptr<DialogAnswer>> m_queue;
};

// Records toasts instead of showing them.
class RecordingToasts final : public Toasts {
public:
    void show(const QString &text, int milliseconds) override { shown << qMakePair(text, milliseconds); }
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().first; }
    QList<QPair<QString, int>> shown;
};
