import QtQuick
import QtQuick.Controls
import QtQml.Models

// A list whose rows are lifted by a long press and dropped elsewhere. A drop reports one
// moved(from, to) and the rows go back to the model's order: the owner changes its store and the
// model follows it. The source is a list model; each row's item gets the row's roles as `rowData`
// (and `rowIndex`); a tap on a row's free area calls activated() on the row's item if it has one.
ListView {
    id: list
    property QtObject sourceModel
    property Component rowDelegate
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
            property bool held: false
            property int startIndex: -1
            readonly property int visualIndex: DelegateModel.itemsIndex
            readonly property var rowValue: model
            readonly property int rowIndex: index
            width: list.width
            height: content.height
            pressAndHoldInterval: 450
            drag.target: held ? content : undefined
            drag.axis: Drag.YAxis
            preventStealing: held
            onClicked: if (loader.item && loader.item.activated) loader.item.activated()
            onPressAndHold: {
                if (!list.reorderEnabled)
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
                    visual.items.move(to, from)
                    list.moved(from, to)
                }
            }
            onCanceled: {
                if (held && startIndex >= 0 && startIndex !== visualIndex)
                    visual.items.move(visualIndex, startIndex)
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
                    sourceComponent: list.rowDelegate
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
                states: State {
                    when: dragArea.held
                    ParentChange { target: content; parent: list }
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
                        visual.items.move(drag.source.visualIndex, dragArea.visualIndex)
                }
            }
        }
    }
}
