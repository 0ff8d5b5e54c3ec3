import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Asks the user to accept the terms of use and the privacy policy: true for agree, false for
// cancel. Shown by the dialog host as a centred dialog.
Item {
    id: dialog
    property LegalLinks sheetModel: null
    signal finished(var result)

    implicitHeight: column.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: dialog.finished(false)
    Component.onCompleted: agree.forceActiveFocus()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Medium
            text: dialog.sheetModel ? dialog.sheetModel.agreementTitle : ""
        }
        LegalLinksRow {
            Layout.alignment: Qt.AlignHCenter
            links: dialog.sheetModel
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "agreement-dialog-cancel"
                flat: true
                text: dialog.sheetModel ? dialog.sheetModel.cancelLabel : ""
                onClicked: dialog.finished(false)
            }
            Button {
                id: agree
                objectName: "agreement-dialog-agree"
                highlighted: true
                text: dialog.sheetModel ? dialog.sheetModel.agreeLabel : ""
                onClicked: dialog.finished(true)
            }
        }
    }
}
