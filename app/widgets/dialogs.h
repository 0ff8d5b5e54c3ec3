#pragma once

#include "services/prompt_navigation.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

// ---------------------------------------------------------------------------------------------
// What a screen asks of the user. Every request is awaited; closing a dialog without a choice
// resolves to "no" (false) or "none" (std::nullopt / a null QVariant).
// ---------------------------------------------------------------------------------------------

struct ConfirmSpec {
    QString title;
    QString text;              // plain text; may be empty
    QString cancelLabel;       // empty: "Cancel"
    QString okLabel;           // empty: "OK"
    bool destructive = false;  // the OK button in the error colour
    bool cancellable = true;   // false: the OK button alone (a notice)
    int textMaxLines = 0;      // 0: no limit; otherwise cut with an ellipsis
    QString key;               // objectName of the dialog
};

struct PromptSpec {
    QString title;
    QString initial;
    QString hint;
    int maxLength = 0;  // characters; 0: no limit. Further input is refused, a counter shows.
    QString suffix;     // fixed text shown after the field (e.g. ".jpg"); not part of the answer
    QString helperText;
    QString okLabel;      // empty: "OK"
    QString cancelLabel;  // empty: "Cancel"
    qreal compactThreshold = 330;
    QString key;
};

struct ChoiceOption {
    QString value;
    QString label;
    bool checked = false;
};

enum class ChoiceStyle { dialog, bottomSheet };

struct ChoiceSpec {
    QString title;
    QList<ChoiceOption> options;
    QString emptyText;  // shown instead of the options when there are none
    ChoiceStyle style = ChoiceStyle::dialog;
    QString key;
};

struct ActionRow {
    QString key;  // objectName of the row
    QString label;
    QString icon;   // icon name (qml-assets/icons/<name>.svg), may be empty
    QString value;  // what the sheet resolves to
    bool destructive = false;
    bool centred = false;  // the label in the middle of the row (a closing "Cancel")
};

struct MenuEntry {
    QString value;
    QString label;
    QString icon;
};

// A live view shown above the screen (a bottom sheet or a centred dialog) that binds to a model
// and closes itself by emitting finished(result) (see DialogHost.qml).
struct SheetSpec {
    QUrl view;  // the QML file; it receives `sheetModel` and has `signal finished(var result)`
    QObject *model = nullptr;
    bool bottomSheet = true;  // false: a centred dialog
    qreal heightRatio = 0.6;  // of the window height, for a bottom sheet
    bool dismissible = true;  // false: no outside tap or Escape closes it (only the view, or the frame)
    QString key;
};

// The presenter every screen state awaits. The real one (QmlDialogs) is shown by DialogHost.qml;
// tests use ScriptedDialogs (tests/support).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual QCoro::Task<bool> confirm(ConfirmSpec spec) = 0;
    virtual QCoro::Task<std::optional<QString>> promptText(PromptSpec spec) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseOne(ChoiceSpec spec) = 0;
    virtual QCoro::Task<std::optional<QString>> actionSheet(QList<ActionRow> rows) = 0;
    // A pop-up menu at a point in window coordinates.
    virtual QCoro::Task<std::optional<QString>> popupMenu(QPointF at, QList<MenuEntry> entries) = 0;
    // A live sheet; resolves to what the view finished with (null when dismissed).
    virtual QCoro::Task<QVariant> openSheet(SheetSpec spec) = 0;
    // Chord recording: a live centred dialog over the recorder model (which closes it).
    QCoro::Task<QVariant> recordChord(QObject *recorder, QUrl view);
};

// Awaitable one-shot answer shared by the presenter and the coroutine that waits for it.
class DialogAnswer {
public:
    bool done() const { return m_done; }
    const QVariant &value() const { return m_value; }
    // Sets the answer (first call wins) and resumes the waiters on the next event-loop turn.
    void resolve(const QVariant &value);

    struct Awaiter {
        DialogAnswer *answer;
        bool await_ready() const noexcept { return answer->m_done; }
        void await_suspend(std::coroutine_handle<> h) { answer->m_waiters.push_back(h); }
        QVariant await_resume() const { return answer->m_value; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_done = false;
    QVariant m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Waits for an answer; the shared pointer keeps it alive while the coroutine waits.
QCoro::Task<QVariant> awaitAnswer(std::shared_ptr<DialogAnswer> answer);

// The presenter of the running program: every request is emitted to DialogHost.qml as a kind and
// a plain map, and the view answers with complete(id, value). Requests still open when the
// presenter goes away resolve to "none".
class QmlDialogs : public QObject, public Dialogs {
    Q_OBJECT
    // Told by the view of each popup's opening and closing transitions (null: nobody listens).
    Q_PROPERTY(PromptNavigation *routeObserver READ routeObserver CONSTANT)
public:
    explicit QmlDialogs(QObject *parent = nullptr);
    ~QmlDialogs() override;

    QCoro::Task<bool> confirm(ConfirmSpec spec) override;
    QCoro::Task<std::optional<QString>> promptText(PromptSpec spec) override;
    QCoro::Task<std::optional<QString>> chooseOne(ChoiceSpec spec) override;
    QCoro::Task<std::optional<QString>> actionSheet(QList<ActionRow> rows) override;
    QCoro::Task<std::optional<QString>> popupMenu(QPointF at, QList<MenuEntry> entries) override;
    QCoro::Task<QVariant> openSheet(SheetSpec spec) override;

    // The view's answer to request id (a null value: closed without a choice).
    Q_INVOKABLE void complete(int id, const QVariant &value);
    // Closes every open request with "none" (the frame is being rebuilt).
    Q_INVOKABLE void dismissAll();
    int openCount() const { return int(m_open.size()); }
    PromptNavigation *routeObserver() const { return m_routeObserver; }
    void setRouteObserver(PromptNavigation *observer) { m_routeObserver = observer; }

    // Plain-map forms of the requests, as the view receives them.
    static QVariantMap toMap(const ConfirmSpec &spec);
    static QVariantMap toMap(const PromptSpec &spec);
    static QVariantMap toMap(const ChoiceSpec &spec);
    static QVariantMap toMap(const QList<ActionRow> &rows);
    static QVariantMap toMap(QPointF at, const QList<MenuEntry> &entries);
    static QVariantMap toMap(const SheetSpec &spec);

Q_SIGNALS:
    // kind: "confirm", "prompt", "choice", "actions", "menu", "sheet"
    void requested(int id, const QString &kind, const QVariantMap &spec);
    // The request was closed from this side (dismissAll); the view closes its popup.
    void withdrawn(int id);

private:
    QCoro::Task<QVariant> ask(QString kind, QVariantMap spec);
    int m_nextId = 1;
    QHash<int, std::shared_ptr<DialogAnswer>> m_open;
    QPointer<PromptNavigation> m_routeObserver;
};

// Optional text answer from a dialog value: null or a non-string means "none".
std::optional<QString> answerText(const QVariant &value);
// A prompt's answer: the text trimmed, "none" when it is missing or blank.
std::optional<QString> promptAnswer(const QVariant &value);
// A confirmation's answer: only a true bool is "yes".
bool confirmAnswer(const QVariant &value);
