import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// One record of the clipboard history: its text (two lines, or all of it when expanded), the
// expand button when it needs more, its menu, and its fragments as chips. The list hands it the
// row's roles (rowData) and the tab's state (rowState).
Rectangle {
    id: card
    property var rowData: ({})
    property int rowIndex: -1
    property ClipboardScreenState rowState: null
    readonly property string recordId: card.rowData?.recordId || ""
    readonly property string fullText: card.rowData?.text || ""
    readonly property bool expanded: card.rowData?.expanded === true
    readonly property bool batch: card.rowState !== null && card.rowState.batchMode
    readonly property bool dark: card.Material.theme === Material.Dark
    readonly property var fragments: card.rowData?.fragments || []
    function activated() { if (card.rowState) card.rowState.tapRecord(card.recordId) }
    function useFragment(text) { if (card.rowState) card.rowState.useText(text) }

    objectName: "clipboard-" + recordId
    width: parent ? parent.width : 0
    height: column.implicitHeight + 6
    radius: 8
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        anchors.topMargin: 2
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            CheckBox {
                objectName: "clipboard-check-" + card.recordId
                visible: card.batch
                checked: card.rowData?.checked === true
                enabled: card.rowData?.selectable === true && card.rowState !== null && !card.rowState.deleting
                onToggled: if (card.rowState) card.rowState.toggleSelected(card.recordId)
            }
            Label {
                id: body
                objectName: "clipboard-text-" + card.recordId
                Layout.fillWidth: true
                topPadding: 8
                bottomPadding: 8
                text: card.expanded ? card.fullText : (card.rowData?.folded || "")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: card.expanded ? 100000 : 2
                elide: Text.ElideRight
                font.pixelSize: 16
            }
            ToolButton {
                objectName: "clipboard-expand-" + card.recordId
                visible: card.expanded || body.truncated
                implicitWidth: 32
                implicitHeight: 36
                padding: 0
                icon.width: 20
                icon.height: 20
                icon.source: Pal.icon(card.expanded ? "unfold-less" : "unfold-more")
                ToolTip.visible: hovered
                ToolTip.text: card.expanded ? Lang.tr("收起剪贴板条目", "Collapse clipboard item")
                                            : Lang.tr("展开剪贴板条目", "Expand clipboard item")
                onClicked: if (card.rowState) card.rowState.toggleExpanded(card.recordId)
            }
            ToolButton {
                id: menuButton
                objectName: "clipboard-menu-" + card.recordId
                visible: !card.batch
                implicitWidth: 32
                padding: 0
                icon.source: Pal.icon("more-vert")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("剪贴板操作", "Clipboard actions")
                onClicked: recordMenu.popup(menuButton, 0, menuButton.height)
                Menu {
                    id: recordMenu
                    MenuItem {
                        objectName: "clipboard-menu-copy"
                        height: 48
                        text: Lang.tr("复制", "Copy")
                        onTriggered: if (card.rowState) card.rowState.copyText(card.fullText)
                    }
                    MenuItem {
                        objectName: "clipboard-menu-send"
                        visible: card.rowState !== null && card.rowState.canSend
                        height: visible ? 48 : 0
                        text: Lang.tr("发送到当前输入框", "Send to text field")
                        onTriggered: card.useFragment(card.fullText)
                    }
                    MenuItem {
                        objectName: "clipboard-menu-paste"
                        height: 48
                        text: Lang.tr("复制并提示粘贴", "Copy and paste elsewhere")
                        onTriggered: if (card.rowState) card.rowState.copyForPaste(card.recordId)
                    }
                    MenuItem {
                        objectName: "clipboard-menu-delete"
                        height: 48
                        text: Lang.tr("删除", "Delete")
                        onTriggered: if (card.rowState) card.rowState.deleteRecord(card.recordId)
                    }
                }
            }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            visible: !card.batch && card.fragments.length > 0
            implicitHeight: chips.implicitHeight
            contentWidth: chips.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: chips
                spacing: 6
                KeyNav.group: true
                Repeater {
                    model: card.fragments
                    delegate: Chip {}
                    onItemAdded: (index, item) => item["owner"] = card
                }
            }
        }
    }

    // One fragment: a click (or Return) copies it alone.
    component Chip: AbstractButton {
        id: chip
        required property string modelData
        required property int index
        property ClipboardRecordCard owner: null
        objectName: chip.owner ? "clipboard-chip-" + chip.owner.recordId + "-" + chip.index : ""
        width: Math.min(chipText.implicitWidth, chip.owner ? chip.owner.width - 24 : 200)
        height: chipText.implicitHeight + 6
        padding: 0
        text: chip.modelData
        background: Rectangle {
            radius: 4
            color: chip.owner && chip.owner.dark ? "#353A43" : "#EEF0F3"
        }
        contentItem: Label {
            id: chipText
            leftPadding: 6
            rightPadding: 6
            verticalAlignment: Text.AlignVCenter
            text: chip.modelData
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: chip.Material.primary
        }
        onClicked: if (chip.owner) chip.owner.useFragment(chip.modelData)
        FocusRing {
            shown: chip.visualFocus
            outset: 0
            cornerRadius: 4
        }
    }
}
