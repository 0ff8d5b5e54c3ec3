import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The account's password before a link or an unlink: closes with the text exactly as typed, or
// with nothing on Cancel or Escape.
Item {
    id: dialog
    property GooglePasswordModel sheetModel: null
    signal finished(var result)

    implicitHeight: column.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: dialog.finished(null)
    Component.onCompleted: passwordField.forceActiveFocus()

    function accept() {
        if (passwordField.text.length > 0)
            dialog.finished(passwordField.text)
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 0
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Medium
            text: dialog.sheetModel ? dialog.sheetModel.title : ""
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            text: dialog.sheetModel ? dialog.sheetModel.message : ""
        }
        TextField {
            id: passwordField
            objectName: "google-password-field"
            Layout.fillWidth: true
            Layout.topMargin: 12
            placeholderText: Lang.tr("密码", "Password")
            Accessible.name: placeholderText
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: dialog.accept()
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                objectName: "google-password-cancel"
                flat: true
                text: Lang.tr("取消", "Cancel")
                onClicked: dialog.finished(null)
            }
            Button {
                objectName: "google-password-ok"
                highlighted: true
                enabled: passwordField.text.length > 0
                text: Lang.tr("确定", "OK")
                onClicked: dialog.accept()
            }
        }
    }
}
