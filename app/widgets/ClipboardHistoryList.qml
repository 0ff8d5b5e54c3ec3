import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The clipboard history as a list: the load error (a tap retries), the empty text, or one card per
// record, newest first. The Clipboard tab shows it, and so does the floating window with its own
// use action (the history's state says which).
Item {
    id: list
    required property ClipboardScreenState history

    function tr(zh, en) { return Lang.tr(zh, en) }

    Button {
        objectName: "clipboard-error"
        anchors.centerIn: parent
        visible: list.history.error !== ""
        flat: true
        text: list.history.error
        onClicked: list.history.retry()
    }
    Label {
        objectName: "clipboard-empty"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: list.history.error === "" && list.history.records.count === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        text: list.tr("程序运行时，复制的文字会自动保存在这里，仅保留在本机", "Copied text is saved locally while the app is running.")
    }
    ReorderableList {
        objectName: "clipboard-list"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        visible: list.history.error === "" && list.history.records.count > 0
        reorderEnabled: false
        rowSpacing: 6
        sourceModel: list.history.records
        rowState: list.history
        rowDelegate: cardComponent
        footer: Item { height: 8 }
    }
    Component {
        id: cardComponent
        ClipboardRecordCard {}
    }
}
