import QtQuick
import QtQuick.Controls
import QtQml.Models

// A list whose rows are lifted by a long press and dropped elsewhere. A drop reports one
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
    signal moved(int from, int to)

    clip: true
    spacing: rowSpacing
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
            property bool held: false
            property int startIndex: -1
            readonly property int visualIndex: DelegateModel.itemsIndex
            readonly property var rowValue: model
            readonly property int rowIndex: index
            width: dragArea.view ? dragArea.view.width : 0
            height: content.height
            pressAndHoldInterval: 450
            drag.target: held ? content : undefined
            drag.axis: Drag.YAxis
            preventStealing: held
            onClicked: {
                const row = loader.item
                if (row && typeof row["activated"] === "function")
                    row["activated"]()
            }
            onPressAndHold: {
                if (!dragArea.view || !dragArea.view.reorderEnabled)
                    return
                startIndex = visualIndex
                held = true
            }
            onReleased: {
                if (!held)
                    return
                held = false
                const from = startIndex
                const to = visualIndex
                startIndex = -1
                if (from >= 0 && from !== to) {
                    // Back to the model's order; the store's change will show the new one.
                    dragArea.DelegateModel.model.items.move(to, from)
                    dragArea.view.moved(from, to)
                }
            }
            onCanceled: {
                if (held && startIndex >= 0 && startIndex !== visualIndex)
                    dragArea.DelegateModel.model.items.move(visualIndex, startIndex)
                held = false
                startIndex = -1
            }

            Item {
                id: content
                width: dragArea.width
                height: loader.height
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.verticalCenter
                Drag.active: dragArea.held
                Drag.source: dragArea
                Drag.hotSpot.x: width / 2
                Drag.hotSpot.y: height / 2
                scale: dragArea.held ? 1.02 : 1
                opacity: dragArea.held ? 0.9 : 1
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
                states: State {
                    when: dragArea.held
                    ParentChange { target: content; parent: dragArea.view }
                    AnchorChanges {
                        target: content
                        anchors.horizontalCenter: undefined
                        anchors.verticalCenter: undefined
                    }
                }
            }
            DropArea {
                anchors.fill: parent
                anchors.margins: 4
                onEntered: (drag) => {
                    if (drag.source && drag.source !== dragArea && drag.source.visualIndex !== undefined)
                        dragArea.DelegateModel.model.items.move(drag.source.visualIndex, dragArea.visualIndex)
                }
            }
        }
    }
}
