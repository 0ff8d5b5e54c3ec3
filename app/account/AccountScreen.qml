import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quipstow

// The sign-in gate. Until account sign-in arrives on the desktop it offers only to continue as
// a guest.
Item {
    id: screen
    objectName: "accountScreen"
    property AccountGateState gate: null

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 20

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Lang.tr("栖词", "Quipstow")
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "accountMessage"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Material.color(Material.Red)
            text: screen.gate ? screen.gate.message : ""
        }
        Button {
            objectName: "continueAsGuest"
            Layout.fillWidth: true
            highlighted: true
            enabled: screen.gate && !screen.gate.busy
            text: Lang.tr("以访客身份继续", "Continue as guest")
            onClicked: screen.gate.continueAsGuest()
        }
    }
}
