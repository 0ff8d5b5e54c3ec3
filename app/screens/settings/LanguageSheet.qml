import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The language sheet: every language in its own name, the current one ticked. Choosing one
// closes the sheet with its code.
Item {
    id: sheet
    // The languages: rows with the roles "code", "label" and "current".
    property var sheetModel: null
    signal finished(var result)

    implicitHeight: handle.height + list.contentHeight + 24

    Rectangle {
        id: handle
        width: 32
        height: 4
        radius: 2
        y: 10
        anchors.horizontalCenter: parent.horizontalCenter
        color: SettingsColors.divider
    }

    ListView {
        id: list
        objectName: "language-sheet"
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        clip: true
        focus: true
        keyNavigationEnabled: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: sheet.sheetModel
        Keys.onReturnPressed: if (list.currentItem) sheet.finished(list.currentItem.code)
        Keys.onEnterPressed: if (list.currentItem) sheet.finished(list.currentItem.code)
        Keys.onSpacePressed: if (list.currentItem) sheet.finished(list.currentItem.code)
        Component.onCompleted: {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.current) {
                    list.currentIndex = i
                    break
                }
            }
            list.forceActiveFocus()
        }
        delegate: ItemDelegate {
            id: option
            required property string code
            required property string label
            required property bool current
            required property int index
            objectName: "language-option-" + option.code
            width: ListView.view.width
            highlighted: ListView.isCurrentItem && list.activeFocus
            Accessible.name: option.label
            onClicked: sheet.finished(option.code)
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
}
