#pragma once

#include "widgets/dialogs.h"
#include "widgets/toasts.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The dialog presenter and toast hub of one application frame. Made by FrameOverlays.qml, so they
// live as long as the frame (a language change rebuilds it, closing every open dialog), and put
// into the application's context for the screens while they live.
class FrameOverlaySeams : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QmlDialogs *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(ToastHub *toasts READ toasts CONSTANT)
public:
    explicit FrameOverlaySeams(QObject *parent = nullptr);
    ~FrameOverlaySeams() override;

    QmlDialogs *dialogs() const { return m_dialogs; }
    ToastHub *toasts() const { return m_toasts; }

private:
    QmlDialogs *m_dialogs;
    ToastHub *m_toasts;
};
