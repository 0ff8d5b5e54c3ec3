#pragma once

#include "embedder/services/share_sheet.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <QVariantList>

#include <memory>

class FileActions;
class ServiceRegistry;

// Our own share sheet: Linux has none. It offers what can be done with files on a desktop: copy
// them, open one with another application, show it in its folder, or send them by e-mail (the
// desktop portal's e-mail composer, else xdg-email). A popup in the main window shows it
// (widgets/ShareChooser.qml); closing it without a choice counts as dismissed.
class ShareChooser : public QObject, public ShareSheet {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString title READ title NOTIFY openChanged)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY openChanged)
    Q_PROPERTY(QStringList fileNames READ fileNames NOTIFY openChanged)
    // {id, label, icon} of every action offered for the current request.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY openChanged)
public:
    explicit ShareChooser(ServiceRegistry *services = nullptr, FileActions *fileActions = nullptr,
                          QObject *parent = nullptr);
    ~ShareChooser() override;

    QCoro::Task<ShareResultStatus> share(ShareRequest request) override;

    bool isOpen() const { return m_pending != nullptr; }
    QString title() const;
    QString cancelLabel() const;
    QStringList fileNames() const;
    QVariantList actions() const;

    // The user's choice by action id ("copy", "open", "reveal", "email"), or closing the popup.
    Q_INVOKABLE void choose(const QString &actionId);
    Q_INVOKABLE void dismiss();

    // The ids offered for a request, in order.
    static QStringList actionIds(const ShareRequest &request);
    // The xdg-email command line (without the program) for a request.
    static QStringList emailArguments(const ShareRequest &request);

Q_SIGNALS:
    void openChanged();

protected:
    // The actions; each returns whether it was carried out.
    virtual QCoro::Task<bool> copyFiles(ShareRequest request);
    virtual QCoro::Task<bool> openWith(QString path);
    virtual QCoro::Task<bool> reveal(QString path);
    virtual QCoro::Task<bool> email(ShareRequest request);

private:
    FileActions &fileActions() const;
    void finish(const QString &choice);

    ServiceRegistry *m_services;
    QPointer<FileActions> m_fileActions;
    ShareRequest m_request;
    std::shared_ptr<QPromise<QString>> m_pending;
};
