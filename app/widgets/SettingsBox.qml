import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// One group of a settings page: its caption (keyed "settings-group-" and the caption as shown),
// then the rounded box (keyed "settings-box-" and the caption) holding the rows in order. Without
// a caption a gap comes first and the box has no key.
ColumnLayout {
    id: box
    property string caption: ""
    // The objectName of the column that holds the rows.
    property alias rowsKey: column.objectName
    default property alias rows: column.data
    spacing: 0
    Layout.fillWidth: true

    Label {
        objectName: "settings-group-" + box.caption
        visible: box.caption.length > 0
        text: box.caption
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 15
        color: SettingsColors.secondary
        wrapMode: Text.Wrap
        leftPadding: 16
        rightPadding: 16
        topPadding: 20
        bottomPadding: 8
        Layout.fillWidth: true
        Accessible.role: Accessible.Heading
    }
    Item {
        visible: box.caption.length === 0
        implicitHeight: 16
        Layout.fillWidth: true
    }
    Rectangle {
        objectName: box.caption.length > 0 ? "settings-box-" + box.caption : ""
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight
        radius: 26
        color: SettingsColors.box
        clip: true
        Column {
            id: column
            width: parent.width
        }
    }
}
