import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// A wrapping row of picture thumbnails decoded at three times their size, with rounded corners
// and a broken-picture box for a file that cannot be read. Signals tell the owner about taps and
// about a menu request (secondary click or long press) at a point in window coordinates.
Flow {
    id: flow
    property var images: []          // stored picture names, in display order
    property var paths: []           // their files, in the same order ("" shows a broken picture)
    property real size: 28
    property bool interactive: true
    property bool menuEnabled: false
    // Gives the FileActionRunner of a name (drag out of the window); none: no drag-out.
    property var runnerFor: null
    signal tapped(string name)
    signal menuRequested(string name, point windowPos)

    // The runner of a name, or null.
    function runnerOf(name) {
        const give = flow.runnerFor
        return give ? give(name) : null
    }

    // Thumbnails made stay made: a row given fewer pictures than before hides the rest, so rows
    // with other numbers of pictures (a list given to another phrase, a new search) make none anew.
    property int made: 0
    onImagesChanged: flow.made = Math.max(flow.made, flow.images.length)
    Component.onCompleted: flow.made = Math.max(flow.made, flow.images.length)

    spacing: 6
    visible: images.length > 0
    width: parent ? parent.width : implicitWidth
    // One stop for the keyboard; the arrows move between the pictures.
    KeyNav.group: true

    Repeater {
        // A count, not the names: the thumbnails kept only show other files.
        model: flow.made
        delegate: Thumb {}
        onItemAdded: (index, item) => item["flow"] = flow
    }

    // One picture; the row it belongs to is handed in when it is made.
    component Thumb: Item {
        id: thumb
        required property int index
        property PhraseThumbnails flow: null
        // A thumbnail past the row's pictures waits hidden for a row with more.
        readonly property bool shown: thumb.flow !== null && thumb.index < thumb.flow.images.length
        // The picture's stored name.
        readonly property string modelData: thumb.shown ? (thumb.flow.images[thumb.index] ?? "") : ""
        readonly property bool interactive: thumb.shown && thumb.flow.interactive
        readonly property bool menuEnabled: thumb.flow !== null && thumb.flow.menuEnabled
        readonly property var runner: thumb.shown ? thumb.flow.runnerOf(thumb.modelData) : null
        function tap() { if (thumb.flow) thumb.flow.tapped(thumb.modelData) }
        // A tap on the drag-out area that drags nothing is a tap on the picture.
        function listenTo(dragSource) { dragSource.hintRequested.connect(thumb.tap) }
        function menuAt(x, y) {
            if (thumb.flow && thumb.menuEnabled)
                thumb.flow.menuRequested(thumb.modelData, thumb.mapToItem(null, x, y))
        }
        objectName: thumb.shown ? "thumb-" + modelData : ""
        visible: thumb.shown
        width: thumb.flow ? thumb.flow.size : 0
        height: thumb.flow ? thumb.flow.size : 0
        // Return or Space copies the picture, the menu key (or Shift+F10) opens its menu.
        activeFocusOnTab: thumb.interactive
        Accessible.role: Accessible.Button
        Accessible.name: Lang.tr("图片", "Picture")
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                thumb.tap()
                event.accepted = true
            } else if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers === Qt.ShiftModifier)) {
                thumb.menuAt(thumb.width / 2, thumb.height / 2)
                event.accepted = true
            }
        }
        RoundedImage {
            id: image
            anchors.fill: parent
            path: thumb.shown && thumb.index < thumb.flow.paths.length ? thumb.flow.paths[thumb.index] : ""
            decodeWidth: Math.round(3 * thumb.width)
            radius: 6
        }
        Rectangle {
            objectName: thumb.shown ? "thumbBroken-" + thumb.modelData : ""
            anchors.fill: parent
            visible: image.status === RoundedImage.Error || image.path === ""
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.12)
            IconImage {
                anchors.centerIn: parent
                source: Pal.icon("broken-image")
                sourceSize.width: 18
                sourceSize.height: 18
                color: Theme.onSurfaceVariant
            }
        }
        // With a runner the picture can be dragged out of the window; a tap that drags nothing
        // still counts as a tap.
        Loader {
            id: dragSource
            anchors.fill: parent
            active: thumb.interactive && thumb.runner !== null
            sourceComponent: FileDragSource {}
            onLoaded: thumb.listenTo(item)
        }
        Binding {
            target: dragSource.item
            property: "runner"
            value: thumb.runner
            when: dragSource.item !== null
        }
        TapHandler {
            enabled: thumb.interactive
            acceptedButtons: Qt.LeftButton
            onTapped: thumb.tap()
            onLongPressed: thumb.menuAt(point.position.x, point.position.y)
        }
        TapHandler {
            enabled: thumb.interactive && thumb.menuEnabled
            acceptedButtons: Qt.RightButton
            onTapped: (eventPoint) => thumb.menuAt(eventPoint.position.x, eventPoint.position.y)
        }
        FocusRing {
            shown: thumb.activeFocus
            cornerRadius: 6
        }
    }
}
