import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The manage sheet of a library's groups: rename, delete, long-press to reorder.
Item {
    id: sheet
    objectName: "library-group-manager"
    signal finished(var result)
    property LibraryScreenState sheetModel: null

    function tr(zh, en) { return Lang.tr(zh, en) }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        Label {
            text: sheet.tr("管理分组", "Manage groups")
            font.bold: true
            font.pixelSize: 16
        }
        Label {
            Layout.fillWidth: true
            text: sheet.tr("点铅笔改名 · 点垃圾桶删除 · 长按拖动排序", "Pencil: rename · bin: delete · long-press: reorder")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        ReorderableList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceModel: sheet.sheetModel ? sheet.sheetModel.groups : null
            onMoved: (from, to) => sheet.sheetModel.reorderGroup(from, to)
            rowState: sheet.sheetModel
            rowSpacing: 2
            rowDelegate: Component { ManageRow {} }
        }
    }

    component ManageRow: Rectangle {
        id: manageRow
        property var rowData: ({})
        property int rowIndex: -1
        property LibraryScreenState rowState: null
        readonly property string groupId: manageRow.rowData?.groupId || ""
        function activated() { if (manageRow.rowState) manageRow.rowState.renameGroup(manageRow.groupId) }
        objectName: "library-manage-row-" + groupId
        width: parent ? parent.width : 0
        height: 48
        color: manageRow.Material.backgroundColor
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            Label {
                Layout.fillWidth: true
                text: manageRow.rowData?.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "library-manage-rename-" + manageRow.groupId
                icon.source: Pal.icon("pencil")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("改名", "Rename")
                onClicked: manageRow.activated()
            }
            ToolButton {
                objectName: "library-manage-delete-" + manageRow.groupId
                icon.source: Pal.icon("delete")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("删除分组", "Delete group")
                onClicked: if (manageRow.rowState) manageRow.rowState.deleteGroup(manageRow.groupId)
            }
        }
    }
}
