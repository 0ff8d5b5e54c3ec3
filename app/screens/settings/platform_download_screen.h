#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

class ShareSheet;
class Toasts;
class UrlLauncher;

// The downloads page: where the iPhone, Android, Mac and Windows editions come from, and the
// download page's address to copy, share or open, so that it can be taken to another device.
// Every failure ends in one message that replaces the one shown. PlatformDownloadScreen.qml
// shows it.
class PlatformDownloadScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString website READ website CONSTANT)
public:
    struct Deps {
        UrlLauncher *launcher = nullptr;
        ShareSheet *shareSheet = nullptr;
        // Puts a text on the system clipboard; throws when it cannot.
        std::function<void(const QString &)> writeClipboard;
        Toasts *toasts = nullptr;
    };

    explicit PlatformDownloadScreenState(Deps deps, QObject *parent = nullptr);

    QString website() const;

    // Opens "website", "appStore" or "googlePlay".
    Q_INVOKABLE void open(const QString &which);
    Q_INVOKABLE void copyAddress();
    // anchor: the Share button's box in window coordinates (an empty box: none).
    Q_INVOKABLE void shareAddress(const QRectF &anchor);

    // Opens an address only when it is trusted; otherwise, or when that fails, the message.
    QCoro::Task<> openAddress(QUrl address);
    QCoro::Task<> share(QRectF anchor);

private:
    void message(const QString &text);

    Deps m_deps;
};
