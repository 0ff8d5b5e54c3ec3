import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Shown while this device's data is cleared; it cannot be dismissed and goes when the wipe ends.
Item {
    id: dialog
    objectName: "clear-local-data-progress-view"
    property var sheetModel: null
    signal finished(var result)

    implicitHeight: row.implicitHeight + 48
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    RowLayout {
        id: row
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        BusyIndicator {
            running: true
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            padding: 0
        }
        Label {
            id: label
            text: Lang.tr("正在清除本机数据…", "Clearing data on this device…")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
            Layout.fillWidth: true
        }
    }
}
