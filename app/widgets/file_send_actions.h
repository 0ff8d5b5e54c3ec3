#pragma once

#include "platform/file_actions.h"

#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Dialogs;

// One button of the file actions: its id, a theme icon name and the translated label.
struct FileActionSpec {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
public:
    QString id;
    QString icon;
    QString label;
};

// The send actions ("copy", "drag", "share", "reveal") and the manage actions ("rename", "move",
// "delete"), in this order, labelled in the current language.
QList<FileActionSpec> fileSendSpecs();
QList<FileActionSpec> fileManageSpecs();

// The four file actions for one file shown on a screen: copy to the clipboard, drag out, share,
// show in the file manager. It brings a cloud file onto the device first when it can, stages the
// file once through FileActions and reuses that copy, and reports every outcome as a message.
class FileActionRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isImage READ isImage WRITE setIsImage NOTIFY isImageChanged)
public:
    using Toast = std::function<void(const QString &text)>;
    // Brings the missing file onto the device; throws FileDownloadException with a finished message.
    using Download = std::function<QCoro::Task<>()>;

    explicit FileActionRunner(QObject *parent = nullptr);
    FileActionRunner(QString file, QString name, bool isImage, Toast toast, Download download = {},
                     FileActions *actions = nullptr, QObject *parent = nullptr);
    ~FileActionRunner() override;

    QString file() const { return m_file; }
    void setFile(const QString &file);
    QString name() const { return m_name; }
    void setName(const QString &name);
    bool isImage() const { return m_isImage; }
    void setIsImage(bool isImage);
    void setToast(Toast toast) { m_toast = std::move(toast); }
    void setDownload(Download download) { m_download = std::move(download); }

    // Fire-and-forget forms for buttons and menus.
    Q_INVOKABLE void copy();
    Q_INVOKABLE void share();
    Q_INVOKABLE void reveal();
    Q_INVOKABLE void drag();
    Q_INVOKABLE void dragHint();
    Q_INVOKABLE void warmUp();
    // Runs a send action by its id ("copy", "drag" (the hint), "share", "reveal").
    Q_INVOKABLE void run(const QString &actionId);

    // The same actions, awaitable; they never throw.
    QCoro::Task<> copyAsync();
    QCoro::Task<> shareAsync();
    QCoro::Task<> revealAsync();
    // How the drag ended; nothing when no drag began or the host could not be asked.
    QCoro::Task<std::optional<DragOutcome>> dragAsync();

    static constexpr qint64 kLargeFileBytes = 209'715'200;

Q_SIGNALS:
    void fileChanged();
    void nameChanged();
    void isImageChanged();
    // Every message the runner shows, also handed to the toast callback when one is set.
    void message(const QString &text);

private:
    FileActions &actions() const;
    void show(const QString &text);
    void resetStaging();
    QFuture<QString> staging();
    QCoro::Task<QString> ready();
    QCoro::Task<QString> stageUncached();

    QString m_file;
    QString m_name;
    bool m_isImage = false;
    Toast m_toast;
    Download m_download;
    QPointer<FileActions> m_actions;
    std::optional<QFuture<QString>> m_staged;
    quint64 m_stagingGeneration = 0;
    // The staging folder the last staging refused as not private; empty when none was refused.
    QString m_unsafeFolder;
};

// The behaviour of a drag-out area: a press with the primary button alone arms it (and warms the
// runner's staging), a move of more than 6 logical pixels starts the runner's drag, and a tap that
// ends no drag asks for the hint.
class FileDragSourceState : public QObject {
    Q_OBJECT
    Q_PROPERTY(FileActionRunner *runner READ runner WRITE setRunner NOTIFY runnerChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY draggingChanged)
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)
public:
    using QObject::QObject;

    FileActionRunner *runner() const { return m_runner; }
    void setRunner(FileActionRunner *runner);
    bool dragging() const { return m_dragging; }
    bool armed() const { return m_origin.has_value(); }
    // Called on a tap that ends no drag (besides the hintRequested signal).
    void setOnHint(std::function<void()> onHint) { m_onHint = std::move(onHint); }

    // buttons: every button held at the press (Qt::MouseButtons).
    Q_INVOKABLE void press(qreal x, qreal y, int buttons);
    Q_INVOKABLE void move(qreal x, qreal y);
    Q_INVOKABLE void release();
    Q_INVOKABLE void tap();

    static constexpr qreal kThreshold = 6.0;

Q_SIGNALS:
    void runnerChanged();
    void draggingChanged();
    void armedChanged();
    void hintRequested();
    // A drag started by this area is over: outcome is a DragOutcome, or -1 when none began.
    void dragFinished(int outcome);

private:
    void setOrigin(std::optional<QPointF> origin);

    QPointer<FileActionRunner> m_runner;
    std::optional<QPointF> m_origin;
    bool m_dragging = false;
    quint64 m_dragGeneration = 0;
    std::function<void()> m_onHint;
};

// The action lists for QML.
class FileSendActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QVariantList sendSpecs() const;
    Q_INVOKABLE QVariantList manageSpecs() const;
};

// The pop-up menu of the send actions at a point of the window; runs the chosen one on the runner
// ("drag" only shows the hint: a real drag starts from the file's drag-out area). Closing the
// menu runs nothing.
QCoro::Task<> showFileActionMenu(Dialogs *dialogs, QPointF at, QPointer<FileActionRunner> runner);
