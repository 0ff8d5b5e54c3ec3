import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The application frame: the navigation stack whose home is the main shell. Pages pushed through
// the navigator, and dialogs shown above them, live inside this frame.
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

    // Dialogs and messages of the screens are shown above the pages.
    Loader {
        anchors.fill: parent
        active: AppCtx.hasQml("widgets/FrameOverlays.qml")
        source: active ? "qrc:/qt/qml/Quipstow/widgets/FrameOverlays.qml" : ""
    }

    Component.onCompleted: AppCtx.navigator.attach(frame)
}
