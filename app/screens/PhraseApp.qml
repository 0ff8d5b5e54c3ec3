import QtQuick
import QuipstowStyle
import Quipstow

// The application frame: the navigation stack whose home is the main shell, and above it the
// dialogs and messages of the screens. Everything here goes when the language changes.
Item {
    id: frameView
    objectName: "phraseApp"
    required property AppFrame frame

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
                frame: frameView.frame
            }
        }
    }

    DialogHost {
        presenter: frameView.frame.dialogs
    }

    ToastHost {
        hub: frameView.frame.toasts
    }

    // Once the first frame is out, in the background: the type sizes shown later (FontWarmUp).
    Loader {
        id: fontWarmUp
        asynchronous: true
        active: false
        sourceComponent: FontWarmUp {}
    }
    Connections {
        target: frameView.Window.window
        enabled: !fontWarmUp.active
        function onFrameSwapped() { fontWarmUp.active = true }
    }

    Component.onCompleted: frameView.frame.attach(frameView)
    // Dialogs still open belong to this frame: they close with it, answering "none".
    Component.onDestruction: {
        if (frameView.frame.dialogs)
            frameView.frame.dialogs.dismissAll()
    }
}
