#pragma once

#include "embedder/services/file_picker.h"

#include <QPointer>

class QQmlEngine;
class QWindow;

// File dialogs. Where the desktop offers the file chooser portal (xdg-desktop-portal) its dialog
// is used, over D-Bus; otherwise Qt Quick's own file dialog opens in a small window of its own.
class HostFilePicker final : public FilePicker {
public:
    explicit HostFilePicker(QWindow *parent);
    ~HostFilePicker() override;

    QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QList<FileTypeGroup> groups) override;
    QCoro::Task<std::optional<QString>> pickDirectory() override;

    // Name filters in Qt's form ("Pictures (*.png *.jpg)") for the fallback dialog.
    static QStringList nameFilters(const QList<FileTypeGroup> &groups);

private:
    enum class Mode { openOne, openMany, save, folder };
    // The chosen paths; nullopt when the portal could not be used at all.
    QCoro::Task<std::optional<QStringList>> viaPortal(Mode mode, QList<FileTypeGroup> groups, QString name);
    QCoro::Task<QStringList> viaQuickDialog(Mode mode, QList<FileTypeGroup> groups, QString name);

    QPointer<QWindow> m_parent;
    QQmlEngine *m_engine = nullptr;
};
