import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Quipstow

// A wrapping row of picture thumbnails decoded at three times their size, with rounded corners
// and a broken-picture box for a file that cannot be read. Signals tell the owner about taps and
// about a menu request (secondary click or long press) at a point in window coordinates.
Flow {
    id: flow
    property var images: []          // stored picture names, in display order
    // Gives the path of a stored name through the store's checked lookup; "" shows the
    // broken-picture box.
    property var pathFor: null
    property real size: 28
    property bool interactive: true
    property bool menuEnabled: false
    // Gives the FileActionRunner of a name (drag out of the window); none: no drag-out.
    property var runnerFor: null
    signal tapped(string name)
    signal menuRequested(string name, point windowPos)

    spacing: 6
    visible: images.length > 0
    width: parent ? parent.width : implicitWidth

    Repeater {
        model: flow.images
        Item {
            id: thumb
            required property string modelData
            objectName: "thumb-" + modelData
            width: flow.size
            height: flow.size
            RoundedImage {
                id: image
                anchors.fill: parent
                path: flow.pathFor ? flow.pathFor(thumb.modelData) : ""
                decodeWidth: Math.round(3 * flow.size)
                radius: 6
            }
            Rectangle {
                objectName: "thumbBroken-" + thumb.modelData
                anchors.fill: parent
                visible: image.status === RoundedImage.Error || image.path === ""
                radius: 6
                color: Qt.rgba(0, 0, 0, 0.12)
                IconImage {
                    anchors.centerIn: parent
                    source: Pal.icon("broken-image")
                    sourceSize: Qt.size(18, 18)
                    color: thumb.Material.hintTextColor
                }
            }
            // With a runner the picture can be dragged out of the window; a tap that drags nothing
            // still counts as a tap.
            Loader {
                anchors.fill: parent
                active: flow.interactive && flow.runnerFor !== null
                sourceComponent: FileDragSource {
                    runner: flow.runnerFor ? flow.runnerFor(thumb.modelData) : null
                    onHintRequested: flow.tapped(thumb.modelData)
                }
            }
            TapHandler {
                enabled: flow.interactive
                acceptedButtons: Qt.LeftButton
                onTapped: flow.tapped(thumb.modelData)
                onLongPressed: if (flow.menuEnabled)
                    flow.menuRequested(thumb.modelData, thumb.mapToItem(null, point.position.x, point.position.y))
            }
            TapHandler {
                enabled: flow.interactive && flow.menuEnabled
                acceptedButtons: Qt.RightButton
                onTapped: (eventPoint) => flow.menuRequested(thumb.modelData,
                    thumb.mapToItem(null, eventPoint.position.x, eventPoint.position.y))
            }
        }
    }
}
