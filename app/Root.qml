import QtQuick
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
}
