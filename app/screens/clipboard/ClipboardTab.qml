import QtQuick
import QtQuick.Controls
import QuipstowStyle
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
        color: Theme.onSurfaceVariant
        text: page.tr("程序运行时，复制的文字会自动保存在这里，仅保留在本机", "Copied text is saved locally while the app is running.")
    }
    ReorderableList {
        objectName: "clipboard-list"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        visible: page.tab.error === "" && page.tab.records.count > 0
        reorderEnabled: false
        rowSpacing: 6
        sourceModel: page.tab.records
        rowState: page.tab
        rowDelegate: cardComponent
        footer: Item { height: 8 }
    }
    Component {
        id: cardComponent
        ClipboardRecordCard {}
    }
}
