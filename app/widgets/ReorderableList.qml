import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// A list whose rows are lifted by a long press and dropped elsewhere. While a row is held it
// follows the pointer and the rows it passes make room for it; the release reports one
// moved(from, to) and the rows keep the model's order: the owner changes its store and the model
// follows it. The source is a list model; each row's item gets the row's roles as `rowData` (and
// `rowIndex`); a tap on a row's free area calls activated() on the row's item if it has one.
//
// From the keyboard the list is one stop of the Tab chain: its current row. Up and Down (Home,
// End) move between the rows, Ctrl+Up and Ctrl+Down move the row, Return or Space activates it,
// and Tab goes on to the current row's own buttons before it leaves the list; the other rows'
// buttons are out of the Tab chain.
// Rows that scroll out of sight or leave with a new set of rows are kept and given to the rows
// that come (reuseItems): a row's item must show whatever its rowData says, and nothing else. For
// a moment while a row passes to another, rowData is null (the roles object it held is gone
// before the new one is handed in): rows read it as rowData?.role.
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
    reuseItems: true
    ScrollBar.vertical: ScrollBar {}
    model: list.sourceModel
    // The rows take the keys themselves; the keyboard scrolls to the row it moves to, a click
    // does not scroll.
    keyNavigationEnabled: false
    highlightFollowsCurrentItem: false

    // Moves the keyboard to the row at index (clamped); true when the list has such a row.
    function focusRow(index) {
        if (list.count === 0)
            return false
        list.currentIndex = Math.max(0, Math.min(list.count - 1, index))
        list.positionViewAtIndex(list.currentIndex, ListView.Contain)
        if (list.currentItem)
            list.currentItem.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    // A key on a row (or on one of its buttons, which leave it to the row).
    function rowKey(row, event) {
        // Ctrl+Up and Ctrl+Down move the row itself, as a drag would.
        if (event.modifiers === Qt.ControlModifier && list.reorderEnabled && row.activeFocus
                && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)) {
            const to = row.rowIndex + (event.key === Qt.Key_Up ? -1 : 1)
            if (to >= 0 && to < list.count)
                list.moved(row.rowIndex, to)
            return true
        }
        if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
            return false
        switch (event.key) {
        case Qt.Key_Up: return row.rowIndex > 0 && list.focusRow(row.rowIndex - 1)
        case Qt.Key_Down: return row.rowIndex < list.count - 1 && list.focusRow(row.rowIndex + 1)
        case Qt.Key_Home: return list.focusRow(0)
        case Qt.Key_End: return list.focusRow(list.count - 1)
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            if (!row.activeFocus)
                return false
            row.activate()
            return true
        }
        return false
    }
    // Rows of another group or search start at the top.
    Connections {
        target: list.sourceModel
        ignoreUnknownSignals: true
        function onRescoped() { list.positionViewAtBeginning() }
    }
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
        // The row's roles; while the row waits for reuse, none (its roles object may even go).
        readonly property var rowValue: dragArea.model !== null && dragArea.index >= 0 ? dragArea.model : dragArea.noRow
        // What the row shows while it waits for reuse: nothing.
        readonly property var noRow: ({})
        readonly property int rowIndex: index
        readonly property bool current: dragArea.ListView.isCurrentItem
        // The row's own item, as the owner's delegate made it.
        readonly property var rowItem: loader.item
        function activate() {
            const row = dragArea.rowItem
            if (row && typeof row["activated"] === "function")
                row["activated"]()
        }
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
        // A row waiting for reuse is not shown, nor found.
        visible: dragArea.index >= 0
        // The lifted row is drawn above the others.
        z: dragArea.held ? 2 : 1
        hoverEnabled: true
        cursorShape: dragArea.held ? Qt.ClosedHandCursor : Qt.PointingHandCursor
        pressAndHoldInterval: 450
        preventStealing: dragArea.held
        // The current row is the list's stop in the Tab chain (a row keeps it while it has the focus).
        activeFocusOnTab: dragArea.current || dragArea.activeFocus
        Keys.onPressed: (event) => { event.accepted = dragArea.view.rowKey(dragArea, event) }
        onActiveFocusChanged: if (dragArea.activeFocus) dragArea.view.positionViewAtIndex(dragArea.index, ListView.Contain)
        onClicked: {
            dragArea.view.currentIndex = dragArea.index
            dragArea.activate()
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
                // Only the current row's buttons are in the Tab chain.
                KeyNav.tabStops: dragArea.current
                // Bound once, when the row's item is made: it keeps them when the row is reused.
                onLoaded: {
                    const row = loader.item
                    row.rowData = Qt.binding(() => dragArea.rowValue !== null ? dragArea.rowValue : dragArea.noRow)
                    row.rowIndex = Qt.binding(() => dragArea.rowIndex)
                    if (row.hasOwnProperty("rowState"))
                        row.rowState = Qt.binding(() => dragArea.view ? dragArea.view.rowState : null)
                    if (row.hasOwnProperty("pressed"))
                        row.pressed = Qt.binding(() => dragArea.pressed)
                    if (row.hasOwnProperty("hovered"))
                        row.hovered = Qt.binding(() => dragArea.containsMouse)
                }
            }
            FocusRing {
                shown: dragArea.activeFocus
                outset: 0
            }
        }
    }
}
