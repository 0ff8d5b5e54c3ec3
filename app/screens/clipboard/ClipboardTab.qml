import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// Tab 3: the clipboard history, newest first.
Page {
    id: page
    objectName: "clipboard-tab"
    required property ClipboardScreenState tab
    property MainShellState shellState: null
    property bool isActiveTab: false
    readonly property bool dark: Material.theme === Material.Dark

    background: Rectangle { color: page.Material.backgroundColor }

    function tr(zh, en) { return Lang.tr(zh, en) }

    Binding {
        target: page.tab
        property: "active"
        value: page.isActiveTab
    }

    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 16
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: page.tr("剪贴板", "Clipboard")
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            BatchActions {
                selection: page.tab.selection
                busy: false
                onStartRequested: page.tab.startBatch()
            }
        }
    }

    footer: BatchDeleteBar {
        visible: page.tab.batchMode
        count: page.tab.selection.selectedCount
        deleteEnabled: !page.tab.deleting
        onDeleteRequested: page.tab.deleteSelected()
    }

    Button {
        objectName: "clipboard-error"
        anchors.centerIn: parent
        visible: page.tab.error !== ""
        flat: true
        text: page.tab.error
        onClicked: page.tab.retry()
    }
    Label {
        objectName: "clipboard-empty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: page.tab.error === "" && page.tab.records.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: page.Material.hintTextColor
        text: page.tr("程序运行时，复制的文字会自动保存在这里，仅保留在本机", "Copied text is saved locally while the app is running.")
    }
    ListView {
        objectName: "clipboard-list"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        topMargin: 4
        bottomMargin: 8
        visible: page.tab.error === "" && page.tab.records.count > 0
        clip: true
        spacing: 6
        model: page.tab.records
        delegate: RecordCard {}
        ScrollBar.vertical: ScrollBar {}
    }

    component RecordCard: Rectangle {
        id: card
        required property string recordId
        required property string text
        required property string folded
        required property var fragments
        required property bool expanded
        required property bool checked
        required property bool selectable
        readonly property bool batch: page.tab.batchMode
        objectName: "clipboard-" + recordId
        width: ListView.view ? ListView.view.width : 0
        height: column.implicitHeight + 6
        radius: 8
        color: Pal.cardColor(page.dark)
        border.width: page.dark ? 0 : 1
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
                    checked: card.checked
                    enabled: card.selectable && !page.tab.deleting
                    onToggled: page.tab.toggleSelected(card.recordId)
                }
                Label {
                    id: body
                    objectName: "clipboard-text-" + card.recordId
                    Layout.fillWidth: true
                    topPadding: 8
                    bottomPadding: 8
                    text: card.expanded ? card.text : card.folded
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: card.expanded ? 100000 : 2
                    elide: Text.ElideRight
                    font.pixelSize: 16
                    TapHandler { onTapped: page.tab.tapRecord(card.recordId) }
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
                    ToolTip.text: card.expanded ? page.tr("收起剪贴板条目", "Collapse clipboard item")
                                                : page.tr("展开剪贴板条目", "Expand clipboard item")
                    onClicked: page.tab.toggleExpanded(card.recordId)
                }
                ToolButton {
                    id: menuButton
                    objectName: "clipboard-menu-" + card.recordId
                    visible: !card.batch
                    implicitWidth: 32
                    padding: 0
                    icon.source: Pal.icon("more-vert")
                    ToolTip.visible: hovered
                    ToolTip.text: page.tr("剪贴板操作", "Clipboard actions")
                    onClicked: recordMenu.popup(menuButton, 0, menuButton.height)
                    Menu {
                        id: recordMenu
                        MenuItem {
                            objectName: "clipboard-menu-copy"
                            height: 48
                            text: page.tr("复制", "Copy")
                            onTriggered: page.tab.useText(card.text)
                        }
                        MenuItem {
                            objectName: "clipboard-menu-paste"
                            height: 48
                            text: page.tr("复制并提示粘贴", "Copy and paste elsewhere")
                            onTriggered: page.tab.copyForPaste(card.recordId)
                        }
                        MenuItem {
                            objectName: "clipboard-menu-delete"
                            height: 48
                            text: page.tr("删除", "Delete")
                            onTriggered: page.tab.deleteRecord(card.recordId)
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
                    Repeater {
                        model: card.fragments
                        delegate: Rectangle {
                            id: chip
                            required property string modelData
                            required property int index
                            objectName: "clipboard-chip-" + card.recordId + "-" + chip.index
                            width: Math.min(chipText.implicitWidth + 12, card.width - 24)
                            height: chipText.implicitHeight + 6
                            radius: 4
                            color: page.dark ? "#353A43" : "#EEF0F3"
                            Label {
                                id: chipText
                                anchors.fill: parent
                                anchors.leftMargin: 6
                                anchors.rightMargin: 6
                                verticalAlignment: Text.AlignVCenter
                                text: chip.modelData
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                color: page.Material.primary
                            }
                            TapHandler { onTapped: page.tab.useText(chip.modelData) }
                        }
                    }
                }
            }
        }
    }
}
