import QtQuick
import Quipstow

// Turns a press-and-move on the wrapped view into a drag of the runner's file out of the window.
// A tap that ends no drag emits hintRequested.
Item {
    id: root

    property alias runner: dragState.runner
    readonly property bool dragging: dragState.dragging
    default property alias content: holder.data

    signal hintRequested()
    // outcome: 0 failed, 1 dropped, 2 cancelled; -1 when no drag began.
    signal dragFinished(int outcome)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    FileDragSourceState {
        id: dragState
        onHintRequested: root.hintRequested()
        onDragFinished: (outcome) => root.dragFinished(outcome)
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        preventStealing: true
        cursorShape: Qt.OpenHandCursor
        onPressed: (mouse) => dragState.press(mouse.x, mouse.y, mouse.buttons)
        onPositionChanged: (mouse) => dragState.move(mouse.x, mouse.y)
        onReleased: dragState.release()
        onCanceled: dragState.release()
        onClicked: dragState.tap()
    }
}
