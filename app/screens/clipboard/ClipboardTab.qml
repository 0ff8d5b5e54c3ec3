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

    ClipboardHistoryList {
        anchors.fill: parent
        history: page.tab
    }
}
