#pragma once

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class ClipboardCommands;

// One file the floating panel can copy, share or save.
struct OverlayFile {
    QString id;    // the stored name, or the library item's id
    QString name;  // the name shown and shared under
    QString path;  // absolute path of the stored file
    bool operator==(const OverlayFile &) const = default;
};

// One list of files (and an optional text, for a share) turned into the file commands of the
// clipboard facade. The desktop facade knows none of these commands and rejects each with
// UnsupportedOperationError naming it; phone builds hand them to the native side.
//
// The save target ("fileActionInfo") is asked once, at its first use, and kept, failed or not:
// saveTargetKnown() turns true once it was answered with a text, which is when the panel offers
// Save.
class OverlayFileActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool saveTargetKnown READ saveTargetKnown NOTIFY saveTargetChanged)
public:
    OverlayFileActions(QList<OverlayFile> files, std::optional<QString> text, ClipboardCommands *clipboard,
                       QObject *parent = nullptr);

    const QList<OverlayFile> &files() const { return m_files; }
    const std::optional<QString> &text() const { return m_text; }

    // "prepareFiles" {"files"}: the reply's entries as maps of text to text. Throws for a reply
    // that is no list of maps.
    QCoro::Task<QList<QMap<QString, QString>>> prepare();
    // "shareFiles" {"files", "text" (only when set), "title"}: whether the reply is exactly true.
    QCoro::Task<bool> share(QString title);
    // "saveFiles" {"files"}: "downloads", "failed", or another text (saved to the photo library).
    QCoro::Task<QString> save();
    // "fileActionInfo" {"files"}, sent once; every later call shares that answer (or failure).
    QCoro::Task<QString> saveTarget();
    // Starts asking for the save target, without waiting.
    Q_INVOKABLE void askSaveTarget();
    bool saveTargetKnown() const { return m_saveTargetKnown; }

Q_SIGNALS:
    void saveTargetChanged();

private:
    QList<OverlayFile> m_files;
    std::optional<QString> m_text;
    ClipboardCommands *m_clipboard;
    std::optional<QFuture<QString>> m_saveTarget;
    bool m_saveTargetKnown = false;
};
