import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The application frame: the navigation stack whose home is the main shell, and above it the
// dialogs and messages of the screens. Everything here goes when the language changes.
Item {
    id: frame
    objectName: "phraseApp"

    function pushPage(url, properties) {
        return stack.push(url, properties || {})
    }
    function popPage() {
        stack.pop()
    }
    function popToHome() {
        stack.pop(null)
    }

    StackView {
        id: stack
        objectName: "appNavigator"
        anchors.fill: parent
        initialItem: KeyboardCloudLinkHost {
            MainShell {
                anchors.fill: parent
            }
        }
    }

    DialogHost {
        presenter: AppCtx.dialogPresenter
    }

    ToastHost {
        hub: AppCtx.toastHub
    }

    Component.onCompleted: AppCtx.navigator.attach(frame)
    // Dialogs still open belong to this frame: they close with it, answering "none".
    Component.onDestruction: {
        if (AppCtx.dialogPresenter)
            AppCtx.dialogPresenter.dismissAll()
    }
}
