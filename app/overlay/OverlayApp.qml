import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow
import QuipstowOverlay

// The floating window's root: transparent, in the interface language's locale and the desktop's
// light or dark theme, made anew when the language changes (open popups close with it). It shows
// nothing while loading, the panel while expanded and the edge handle while collapsed.
Control {
    id: app
    objectName: "overlay-app"
    required property OverlayHomeState home
    required property OverlayDialogObserver observer

    padding: 0
    background: null
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Component.onCompleted: {
        app.observer.attach()
        loader.load()
    }
    // The standard controls follow the language (the home state names its locale).
    Binding {
        target: app
        property: "locale"
        value: Qt.locale(app.home.localeName)
    }
    Connections {
        target: Lang
        function onCurrentChanged() { loader.load() }
    }

    contentItem: Loader {
        id: loader
        objectName: "overlay-home"
        function load() {
            setSource("qrc:/qt/qml/QuipstowOverlay/overlay/OverlayHome.qml", { home: app.home, observer: app.observer })
        }
    }
}
