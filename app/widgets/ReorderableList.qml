import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQml.Models

// A list whose rows are lifted by a long press and dropped elsewhere. While a row is held it
// follows the pointer and the other rows make room for it; the release reports one
// moved(from, to) and the rows go back to the model's order: the owner changes its store and the
// model follows it. The source is a list model; each row's item gets the row's roles as `rowData`
// (and `rowIndex`); a tap on a row's free area calls activated() on the row's item if it has one.
ListView {
    id: list
    property var sourceModel
    property Component rowDelegate
    // Handed to each row's item as `rowState` (the state the rows act on), when it has one.
    property QtObject rowState: null
    property bool reorderEnabled: true
    property real rowSpacing: 8
    // The row being dragged, if any.
    property Item heldRow: null
    signal moved(int from, int to)

    clip: true
    spacing: rowSpacing
    interactive: list.heldRow === null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    model: DelegateModel {
        id: visual
        model: list.sourceModel
        delegate: MouseArea {
            id: dragArea
            required property var model
            required property int index
            // The list (a ReorderableList).
            readonly property var view: dragArea.ListView.view
            readonly property bool held: dragArea.view !== null && dragArea.view.heldRow === dragArea
            property int startIndex: -1
            // Where the pointer took the lifted row, from the row's top.
            property real grabY: 0
            readonly property int visualIndex: DelegateModel.itemsIndex
            readonly property var rowValue: model
            readonly property int rowIndex: index
            width: dragArea.view ? dragArea.view.width : 0
            height: content.height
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
                if (!dragArea.view || !dragArea.view.reorderEnabled)
                    return
                dragArea.startIndex = dragArea.visualIndex
                dragArea.grabY = mouse.y
                dragArea.view.heldRow = dragArea
                dragArea.follow(mouse.y)
            }
            onPositionChanged: (mouse) => {
                if (dragArea.held)
                    dragArea.follow(mouse.y)
            }
            onReleased: dragArea.drop(true)
            onCanceled: dragArea.drop(false)

            // Puts the lifted row under the pointer (y in this row's coordinates) and moves the
            // row's place to the row under the pointer.
            function follow(y) {
                const view = dragArea.view
                const inView = dragArea.mapToItem(view, 0, y).y
                content.y = Math.max(0, Math.min(view.height - content.height, inView - dragArea.grabY))
                const centre = view.contentY + content.y + content.height / 2
                const over = view.indexAt(view.width / 2, centre)
                if (over >= 0 && over !== dragArea.visualIndex)
                    visual.items.move(dragArea.visualIndex, over)
            }
            function drop(accept) {
                if (!dragArea.held)
                    return
                dragArea.view.heldRow = null
                const from = dragArea.startIndex
                const to = dragArea.visualIndex
                dragArea.startIndex = -1
                if (from < 0 || from === to)
                    return
                // Back to the model's order; the store's change will show the new one.
                visual.items.move(to, from)
                if (accept)
                    dragArea.view.moved(from, to)
            }

            Item {
                id: content
                width: dragArea.width
                height: loader.height
                scale: dragArea.held ? 1.02 : 1
                opacity: dragArea.held ? 0.9 : 1
                z: dragArea.held ? 10 : 0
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
                states: State {
                    when: dragArea.held
                    ParentChange { target: content; parent: dragArea.view }
                    PropertyChanges { target: content; x: 0 }
                }
            }
        }
    }
}
