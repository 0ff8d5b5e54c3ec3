import QtQuick
import QtQuick.Controls
import QuipstowStyle

// A list whose rows are lifted by a long press and dropped elsewhere. While a row is held it
// follows the pointer and the rows it passes make room for it; the release reports one
// moved(from, to) and the rows keep the model's order: the owner changes its store and the model
// follows it. The source is a list model; each row's item gets the row's roles as `rowData` (and
// `rowIndex`); a tap on a row's free area calls activated() on the row's item if it has one.
ListView {
    id: list
    property var sourceModel
    property Component rowDelegate
    // Handed to each row's item as `rowState` (the state the rows act on), when it has one.
    property QtObject rowState: null
    property bool reorderEnabled: true
    // Above 0: rows are lifted at once by a press on their handle, the strip this wide at the row's
    // trailing end, and never by a long press elsewhere.
    property real handleWidth: 0
    property real rowSpacing: 8
    // The row being dragged, where it was and where it would land.
    property Item heldRow: null
    property int heldIndex: -1
    property int targetIndex: -1
    signal moved(int from, int to)

    clip: true
    spacing: rowSpacing
    interactive: list.heldRow === null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    model: list.sourceModel
    delegate: MouseArea {
        id: dragArea
        required property var model
        required property int index
        // The list (a ReorderableList).
        readonly property var view: dragArea.ListView.view
        readonly property bool held: dragArea.view !== null && dragArea.view.heldRow === dragArea
        // Where the pointer took the lifted row, from the row's top.
        property real grabY: 0
        // The lifted row's top, in the list's content.
        property real liftY: 0
        readonly property var rowValue: model
        readonly property int rowIndex: index
        // How far this row steps aside for the lifted one.
        readonly property real shift: {
            const v = dragArea.view
            if (!v || v.heldRow === null || dragArea.held)
                return 0
            const step = v.heldRow.height + v.spacing
            if (v.heldIndex < v.targetIndex && dragArea.index > v.heldIndex && dragArea.index <= v.targetIndex)
                return -step
            if (v.heldIndex > v.targetIndex && dragArea.index >= v.targetIndex && dragArea.index < v.heldIndex)
                return step
            return 0
        }
        width: dragArea.view ? dragArea.view.width : 0
        height: content.height
        // The lifted row is drawn above the others.
        z: dragArea.held ? 2 : 1
        hoverEnabled: true
        cursorShape: dragArea.held ? Qt.ClosedHandCursor : Qt.PointingHandCursor
        pressAndHoldInterval: 450
        preventStealing: dragArea.held
        onClicked: {
            const row = loader.item
            if (row && typeof row["activated"] === "function")
                row["activated"]()
        }
        onPressAndHold: (mouse) => {
            if (dragArea.view && dragArea.view.handleWidth <= 0)
                dragArea.lift(mouse.y)
        }
        onPressed: (mouse) => {
            const v = dragArea.view
            if (!v || v.handleWidth <= 0)
                return
            const onHandle = dragArea.LayoutMirroring.enabled ? mouse.x <= v.handleWidth
                                                               : mouse.x >= dragArea.width - v.handleWidth
            if (onHandle)
                dragArea.lift(mouse.y)
        }
        function lift(y) {
            const v = dragArea.view
            if (!v || !v.reorderEnabled)
                return
            dragArea.grabY = y
            v.heldIndex = dragArea.index
            v.targetIndex = dragArea.index
            v.heldRow = dragArea
            dragArea.follow(y)
        }
        onPositionChanged: (mouse) => {
            if (dragArea.held)
                dragArea.follow(mouse.y)
        }
        onReleased: dragArea.drop(true)
        onCanceled: dragArea.drop(false)

        // Puts the lifted row under the pointer (y in this row's coordinates) and takes the row
        // under its middle as the place it would land.
        function follow(y) {
            const v = dragArea.view
            const top = dragArea.y + y - dragArea.grabY
            dragArea.liftY = Math.max(v.contentY, Math.min(v.contentY + v.height - content.height, top))
            const over = v.indexAt(v.width / 2, dragArea.liftY + content.height / 2)
            if (over >= 0)
                v.targetIndex = over
        }
        function drop(accept) {
            const v = dragArea.view
            if (!dragArea.held)
                return
            const from = v.heldIndex
            const to = v.targetIndex
            v.heldRow = null
            v.heldIndex = -1
            v.targetIndex = -1
            if (accept && from >= 0 && to >= 0 && from !== to)
                v.moved(from, to)
        }

        Item {
            id: content
            // While lifted it stays under the pointer; otherwise it steps aside as asked.
            y: dragArea.held ? dragArea.liftY - dragArea.y : dragArea.shift
            width: dragArea.width
            height: loader.height
            scale: dragArea.held ? 1.02 : 1
            opacity: dragArea.held ? 0.9 : 1
            Behavior on y {
                enabled: !dragArea.held
                NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
            }
            Loader {
                id: loader
                width: parent.width
                sourceComponent: dragArea.view ? dragArea.view.rowDelegate : null
            }
            Binding {
                target: loader.item
                property: "rowData"
                value: dragArea.rowValue
                when: loader.item !== null
            }
            Binding {
                target: loader.item
                property: "rowIndex"
                value: dragArea.rowIndex
                when: loader.item !== null
            }
            Binding {
                target: loader.item
                property: "rowState"
                value: dragArea.view ? dragArea.view.rowState : null
                when: loader.item !== null && loader.item.hasOwnProperty("rowState")
            }
            Binding {
                target: loader.item
                property: "pressed"
                value: dragArea.pressed
                when: loader.item !== null && loader.item.hasOwnProperty("pressed")
            }
            Binding {
                target: loader.item
                property: "hovered"
                value: dragArea.containsMouse
                when: loader.item !== null && loader.item.hasOwnProperty("hovered")
            }
        }
    }
}
