import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The manage-groups sheet: every group with rename, add-subgroup and delete buttons; a long press
// lifts a row to reorder. It follows the store while open.
Item {
    id: sheet
    objectName: "group-manager"
    // The Phrases tab's state.
    property PhrasesTabState sheetModel: null
    signal finished(var result)
    function tr(zh, en) { return Lang.tr(zh, en) }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 4
        Label {
            text: sheet.tr("管理分组", "Manage groups")
            font.weight: Font.Bold
            font.pixelSize: 17
        }
        Label {
            Layout.fillWidth: true
            text: sheet.tr("点铅笔改名 · 点文件夹加子分组（最多 3 级） · 点垃圾桶删除 · 长按拖动排序",
                           "Pencil: rename · folder: add a subgroup (3 levels max) · bin: delete · long-press: reorder")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        ReorderableList {
            Layout.fillWidth: true
            Layout.fillHeight: true
            rowSpacing: 0
            sourceModel: sheet.sheetModel ? sheet.sheetModel.managedGroups : null
            onMoved: (from, to) => sheet.sheetModel.reorderGroup(from, to)
            rowState: sheet.sheetModel
            rowDelegate: Component {
                ManageRow {}
            }
        }
    }

    // One group with its buttons; the list hands in its roles and the tab's state.
    component ManageRow: Rectangle {
        id: manageRow
        property var rowData: ({})
        property int rowIndex: -1
        property PhrasesTabState rowState: null
        readonly property string groupId: manageRow.rowData?.groupId || ""
        function activated() { if (manageRow.rowState) manageRow.rowState.renameGroup(manageRow.groupId) }
        objectName: "manage-row-" + groupId
        width: parent ? parent.width : 0
        height: 48
        color: manageRow.Material.backgroundColor
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16 + 20 * ((manageRow.rowData?.depth || 1) - 1)
            Label {
                Layout.fillWidth: true
                text: manageRow.rowData?.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "manage-rename-" + manageRow.groupId
                icon.source: Pal.icon("pencil")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("改名", "Rename")
                onClicked: manageRow.activated()
            }
            ToolButton {
                objectName: "manage-add-" + manageRow.groupId
                // Keeps its place where no subgroup can be added, so the buttons stay in columns.
                enabled: manageRow.rowData?.canAddChild === true
                opacity: enabled ? 1 : 0
                icon.source: Pal.icon("folder-plus")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("新增子分组", "Add subgroup")
                onClicked: if (manageRow.rowState) manageRow.rowState.addSubGroup(manageRow.groupId)
            }
            ToolButton {
                objectName: "manage-delete-" + manageRow.groupId
                icon.source: Pal.icon("delete")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("删除分组", "Delete group")
                onClicked: if (manageRow.rowState) manageRow.rowState.deleteGroup(manageRow.groupId)
            }
        }
    }
}
