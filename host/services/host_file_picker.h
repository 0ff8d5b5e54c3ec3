#pragma once

#include "embedder/services/file_picker.h"
#include "host/services/file_dialog_state.h"

#include <QPointer>

class QQmlEngine;
class QWindow;

// File dialogs. Where the desktop offers the file chooser portal (xdg-desktop-portal) its dialog
// is used, over D-Bus; otherwise our own dialog (FileDialogState) opens in a window of its own. It
// starts in the folder last chosen from (kept across runs, last_dialog_folder.h), else in Pictures
// for pictures and Documents for everything else.
class HostFilePicker final : public FilePicker {
public:
    explicit HostFilePicker(QWindow *parent);
    ~HostFilePicker() override;

    QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QList<FileTypeGroup> groups) override;
    QCoro::Task<std::optional<QString>> pickDirectory() override;

private:
    using Mode = FileDialogState::Mode;
    // The chosen paths; nullopt when the portal could not be used at all.
    QCoro::Task<std::optional<QStringList>> viaPortal(Mode mode, QList<FileTypeGroup> groups, QString name);
    QCoro::Task<QStringList> viaWindow(Mode mode, QList<FileTypeGroup> groups, QString name);

    QPointer<QWindow> m_parent;
    QQmlEngine *m_engine = nullptr;
    QString m_lastFolder;
    bool m_lastFolderLoaded = false;
};
