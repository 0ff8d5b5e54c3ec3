import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The window's content: the start-up error page, or the application frame. The frame is made
// anew for every language, so pushed pages and dialogs inside it close on a language change.
Item {
    id: root
    objectName: "root"
    anchors.fill: parent

    // Set by the start-up while a file could not be read (a StartupErrorState).
    property QtObject startupError: null
    // Set by the start-up once every store is open.
    property bool showApp: false

    LayoutMirroring.enabled: Lang.rightToLeft
    LayoutMirroring.childrenInherit: true
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackground
    }

    Loader {
        id: errorPage
        anchors.fill: parent
        active: root.startupError !== null
        sourceComponent: StartupErrorPage {
            errorState: root.startupError
        }
    }

    Loader {
        id: frame
        objectName: "appFrame"
        anchors.fill: parent
        active: root.showApp && root.startupError === null
        // The frame is keyed by the language: a change makes a new one.
        property string languageKey: Lang.code
        onLanguageKeyChanged: {
            if (active) {
                active = false
                active = Qt.binding(() => root.showApp && root.startupError === null)
            }
        }
        sourceComponent: PhraseApp {}
    }
}
