import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// One record of the clipboard history: its text (two lines, or all of it when expanded), the
// expand button when it needs more, its menu, and its fragments as chips. The list hands it the
// row's roles (rowData) and the tab's state (rowState); everything it shows follows rowData, since
// the list gives the card to other records as it scrolls.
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
    height: row.height + (chips.visible ? chips.height + 4 : 0) + 6
    radius: 8
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    // The text between the check box (batch mode) and the two buttons. Laid out with anchors, and
    // the parts shown only at times (check box, chips, menu) made only then, so that a first look
    // at a long history fills the list within a frame.
    Item {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 4
        anchors.topMargin: 2
        height: Math.max(body.implicitHeight, menuButton.visible ? menuButton.implicitHeight : 0,
                         expand.visible ? expand.implicitHeight : 0, check.active ? check.height : 0)

        Loader {
            id: check
            active: card.batch
            visible: active
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: RecordCheck {}
            onLoaded: item.card = card
        }
        Label {
            id: body
            objectName: "clipboard-text-" + card.recordId
            anchors.left: check.active ? check.right : parent.left
            anchors.leftMargin: check.active ? 4 : 0
            anchors.right: expand.visible ? expand.left : menuButton.visible ? menuButton.left : parent.right
            anchors.rightMargin: expand.visible || menuButton.visible ? 4 : 0
            anchors.verticalCenter: parent.verticalCenter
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
            id: expand
            objectName: "clipboard-expand-" + card.recordId
            visible: card.expanded || body.truncated
            anchors.right: menuButton.visible ? menuButton.left : parent.right
            anchors.rightMargin: menuButton.visible ? 4 : 0
            anchors.verticalCenter: parent.verticalCenter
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
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 32
            padding: 0
            icon.source: Pal.icon("more-vert")
            ToolTip.visible: hovered
            ToolTip.text: Lang.tr("剪贴板操作", "Clipboard actions")
            // The menu is made when it opens and goes when it has closed.
            onClicked: {
                const menu = recordMenu.createObject(menuButton, { card: card })
                menu.closed.connect(menu.destroy)
                menu.popup(menuButton, 0, menuButton.height)
            }
        }
    }
    Loader {
        id: chips
        anchors.left: row.left
        anchors.right: row.right
        anchors.top: row.bottom
        // Made for the first record with fragments, then kept while the card shows other records.
        active: card.fragments.length > 0 || card.keepsChips
        visible: !card.batch && card.fragments.length > 0
        sourceComponent: ChipStrip {}
        onLoaded: {
            item.card = card
            card.keepsChips = true
        }
    }
    property bool keepsChips: false

    Component {
        id: recordMenu
        RecordMenu {}
    }

    // The check box of batch mode.
    component RecordCheck: CheckBox {
        id: box
        property ClipboardRecordCard card: null
        objectName: box.card ? "clipboard-check-" + box.card.recordId : ""
        checked: box.card !== null && box.card.rowData?.checked === true
        enabled: box.card !== null && box.card.rowData?.selectable === true && box.card.rowState !== null
                 && !box.card.rowState.deleting
        onToggled: if (box.card && box.card.rowState) box.card.rowState.toggleSelected(box.card.recordId)
    }

    // The record's menu.
    component RecordMenu: Menu {
        id: menu
        property ClipboardRecordCard card: null
        MenuItem {
            objectName: "clipboard-menu-copy"
            height: 48
            text: Lang.tr("复制", "Copy")
            onTriggered: if (menu.card && menu.card.rowState) menu.card.rowState.copyText(menu.card.fullText)
        }
        MenuItem {
            objectName: "clipboard-menu-send"
            visible: menu.card !== null && menu.card.rowState !== null && menu.card.rowState.canSend
            height: visible ? 48 : 0
            text: Lang.tr("发送到当前输入框", "Send to text field")
            onTriggered: if (menu.card) menu.card.useFragment(menu.card.fullText)
        }
        MenuItem {
            objectName: "clipboard-menu-paste"
            height: 48
            text: Lang.tr("复制并提示粘贴", "Copy and paste elsewhere")
            onTriggered: if (menu.card && menu.card.rowState) menu.card.rowState.copyForPaste(menu.card.recordId)
        }
        MenuItem {
            objectName: "clipboard-menu-delete"
            height: 48
            text: Lang.tr("删除", "Delete")
            onTriggered: if (menu.card && menu.card.rowState) menu.card.rowState.deleteRecord(menu.card.recordId)
        }
    }

    // The fragments side by side, flicked sideways when they do not fit; one stop of the Tab
    // chain, the arrow keys moving between them.
    component ChipStrip: Flickable {
        id: strip
        property ClipboardRecordCard card: null
        implicitHeight: chipRow.implicitHeight
        contentWidth: chipRow.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: chipRow
            spacing: 6
            KeyNav.group: true
            Repeater {
                model: strip.card ? strip.card.fragments : []
                delegate: Chip {}
                onItemAdded: (index, item) => item["owner"] = strip.card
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
