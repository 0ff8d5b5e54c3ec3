import QtQuick

// Keeps its content at a readable width: at most maxWidth wide, centred at the top.
Item {
    id: box
    property real maxWidth: 640
    default property alias content: inner.data
    implicitHeight: inner.childrenRect.height
    Item {
        id: inner
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(box.width, box.maxWidth)
        height: box.height
    }
}
