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
    // Before the list is made, the first records' text is laid out in the cards' type, one
    // script a turn of the event loop. Where a text has characters its fonts lack (emoji where no
    // emoji font is installed), Qt asks every installed font for them, once for each script and
    // type size, in one piece that takes longer than a frame when several scripts come together:
    // here each is paid on its own, and the cards made next find their fonts known. The label
    // stays, so that the fonts found stay cached.
    // Not yet taken (null: taken once there are records), then those left to lay out.
    property var fontSamples: null
    property bool fontsFound: false
    function findNextFonts() {
        if (list.fontSamples === null) {
            // The first screens of cards, and the rows the list makes ahead of them.
            if (list.history.records.count > 0)
                list.fontSamples = list.history.records.firstScriptSamples(100)
        } else if (list.fontSamples.length > 0) {
            fontProbe.text = list.fontSamples[0]
            list.fontSamples = list.fontSamples.slice(1)
        } else {
            list.fontsFound = true
        }
        if (list.fontSamples !== null && !list.fontsFound)
            Qt.callLater(list.findNextFonts)
    }
    Connections {
        target: list.history.records
        enabled: list.fontSamples === null
        function onCountChanged() { list.findNextFonts() }
    }
    Component.onCompleted: list.findNextFonts()
    Label {
        id: fontProbe
        visible: false
        textFormat: Text.PlainText
        font.pixelSize: 16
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
        active: list.history.records.count > 0 && list.fontsFound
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
