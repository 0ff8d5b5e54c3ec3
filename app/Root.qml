import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The window's content: the start-up error page, or the application frame. The frame is made
// anew for every language, so pushed pages and dialogs inside it close on a language change.
Item {
    id: root
    objectName: "root"
    anchors.fill: parent

    // Set by the start-up while a file could not be read.
    property StartupErrorState startupError: null
    // The frame's states: set by the start-up once every store is open, and replaced by a new one
    // whenever the language changes.
    property AppFrame frame: null

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    // Until the first frame is set, while the stores open: the shell's outline, its bottom bar's
    // place and a busy indicator where the tab will be.
    Item {
        id: loading
        objectName: "startupLoading"
        anchors.fill: parent
        visible: root.frame === null && root.startupError === null

        BusyIndicator {
            anchors.centerIn: parent
            running: loading.visible
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: NavIcons.barHeight(NavIcons.badgeSizeFor(5, width), NavIcons.textFactor(1.0))
            color: Theme.cardColor
        }
    }

    Loader {
        id: errorPage
        anchors.fill: parent
        active: root.startupError !== null
        sourceComponent: StartupErrorPage {}
    }
    Binding {
        target: errorPage.item
        property: "errorState"
        value: root.startupError
        when: errorPage.item !== null
    }

    // The frame's views, made anew for every frame: pushed pages and dialogs go with them.
    Loader {
        id: frameView
        objectName: "appFrame"
        anchors.fill: parent
        function load() {
            if (root.frame !== null && root.startupError === null)
                setSource("qrc:/qt/qml/Quipstow/screens/PhraseApp.qml", { frame: root.frame })
            else
                source = ""
        }
    }
    onFrameChanged: frameView.load()
    onStartupErrorChanged: frameView.load()

    // Every control shows its tooltip in the one instance Qt Quick makes from the Material style.
    // Here it gets its place just below its control (above it where the window has no room below)
    // and goes at once when the pointer leaves. A press elsewhere never closes it: a tooltip still
    // fading out would take that press away from the control under the pointer.
    // A tooltip is there to be read, never to be pressed: the popup's own item (the parent of its
    // text) holds no point, so presses and hovers go to whatever the tooltip covers, also while it
    // fades in or out. Disabling the popup would not do: the overlay still takes every press that
    // lands inside a popup's item.
    QtObject {
        id: noPoint
        function contains(point: point): bool { return false }
    }
    Transition {
        id: tipEnter
        NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; easing.type: Easing.OutQuad; duration: 120 }
    }
    Transition {
        id: tipExit
        NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; easing.type: Easing.InQuad; duration: 80 }
    }
    Component.onCompleted: {
        const tip = root.ToolTip.toolTip
        tip.contentItem.objectName = "tooltip-text"
        tip.y = Qt.binding(() => tip.parent ? tip.parent.height + 4 : 0)
        tip.closePolicy = Popup.CloseOnEscape
        tip.enter = tipEnter
        tip.exit = tipExit
        tip.contentItem.parent.containmentMask = noPoint
    }
}
