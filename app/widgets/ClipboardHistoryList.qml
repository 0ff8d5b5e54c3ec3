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
    // Made once there are records, in the background with its first screenful of cards, a few
    // milliseconds at a time between frames: a long history does not hold the window up. The list
    // reads the history and the card from the loader, its parent before it makes any row.
    Loader {
        readonly property ClipboardScreenState history: list.history
        readonly property Component card: cardComponent
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        active: list.history.records.count > 0
        asynchronous: true
        visible: list.history.error === ""
        sourceComponent: ReorderableList {
            id: rows
            readonly property var host: rows.parent
            objectName: "clipboard-list"
            reorderEnabled: false
            rowSpacing: 6
            sourceModel: rows.host ? rows.host.history.records : null
            rowState: rows.host ? rows.host.history : null
            rowDelegate: rows.host ? rows.host.card : null
            footer: Item { height: 8 }
        }
    }
    Component {
        id: cardComponent
        ClipboardRecordCard {}
    }
}
