import QtQuick
import Quipstow
import QuipstowOverlay

// The collapsed floating window: the pill at the left or right edge, centred vertically. It takes
// no touches (the native side reports them); for accessibility it is a button that expands.
Item {
    id: handle
    objectName: "overlay-handle"
    required property OverlayHomeState home

    Accessible.role: Accessible.Button
    Accessible.name: Lang.tr("展开栖词悬浮窗", "Open Quipstow floating window")
    Accessible.onPressAction: handle.home.activate()

    OverlayHandleVisual {
        objectName: "overlay-handle-pill"
        pillWidth: handle.home.handleWidth
        width: implicitWidth
        height: implicitHeight
        anchors.verticalCenter: parent.verticalCenter
        x: handle.home.bubbleOnLeft ? 0 : handle.width - width
    }
}
