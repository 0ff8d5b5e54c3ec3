import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The language sheet: every language in its own name, the current one ticked and focused.
// Choosing one (click, Return, Enter or Space; Up and Down move) closes the sheet with its code.
Item {
    id: sheet
    // The languages: rows with the roles "code", "label" and "current".
    property var sheetModel: null
    signal finished(var result)

    Rectangle {
        id: handle
        width: 32
        height: 4
        radius: 2
        y: 10
        anchors.horizontalCenter: parent.horizontalCenter
        color: SettingsColors.divider
    }

    Flickable {
        id: scroller
        objectName: "language-sheet"
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        contentHeight: column.implicitHeight + 12
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: scroller.width
            Repeater {
                model: sheet.sheetModel
                delegate: LanguageOption {}
                onItemAdded: (index, item) => {
                    item["chosen"].connect(code => sheet.finished(code))
                    if (item["current"]) {
                        item.forceActiveFocus(Qt.TabFocusReason)
                        scroller.contentY = Math.max(0, Math.min(item.y - scroller.height / 3,
                                                                 scroller.contentHeight - scroller.height))
                    }
                }
            }
        }
    }

    // A row reached with the keyboard scrolls into view.
    Connections {
        target: sheet.Window.window
        function onActiveFocusItemChanged() {
            const item = sheet.Window.window ? sheet.Window.window.activeFocusItem : null
            if (!item || item.parent !== column)
                return
            if (item.y < scroller.contentY)
                scroller.contentY = item.y
            else if (item.y + item.height > scroller.contentY + scroller.height)
                scroller.contentY = item.y + item.height - scroller.height
        }
    }

    component LanguageOption: ItemDelegate {
        id: option
        required property string code
        required property string label
        required property bool current
        signal chosen(string code)
        objectName: "language-option-" + option.code
        width: parent ? parent.width : 0
        highlighted: option.visualFocus
        Accessible.name: option.label
        Keys.onReturnPressed: option.chosen(option.code)
        Keys.onEnterPressed: option.chosen(option.code)
        Keys.onUpPressed: option.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)
        Keys.onDownPressed: option.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        onClicked: option.chosen(option.code)
        contentItem: RowLayout {
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: option.label
                textFormat: Text.PlainText
                font.pixelSize: 16
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }
            IconImage {
                visible: option.current
                source: Pal.icon("check")
                sourceSize.width: 20
                sourceSize.height: 20
                color: Theme.primary
            }
        }
    }
}
