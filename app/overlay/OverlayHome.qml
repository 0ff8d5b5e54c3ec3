import QtQuick
import Quipstow
import QuipstowOverlay

// What the floating window shows for its state: nothing while loading, the panel while expanded,
// the handle while collapsed.
Item {
    id: view
    required property OverlayHomeState home
    required property OverlayDialogObserver observer

    OverlayPanel {
        anchors.fill: parent
        visible: view.home.ready && view.home.expanded
        home: view.home
        observer: view.observer
    }
    OverlayHandle {
        anchors.fill: parent
        visible: view.home.ready && !view.home.expanded
        home: view.home
    }
}
