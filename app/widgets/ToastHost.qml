import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The snack bar of a ToastHub: one message at the bottom of the window.
Item {
    id: host
    anchors.fill: parent
    property ToastHub hub: null
    // Room kept free at the bottom, so the message sits above the tab bar.
    property real bottomInset: 56
    z: 1000

    Rectangle {
        id: bar
        objectName: "toast"
        readonly property string text: label.text
        visible: host.hub !== null && host.hub.shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: host.bottomInset
        width: Math.min(host.width - 32, label.implicitWidth + 32)
        height: label.implicitHeight + 24
        radius: 4
        color: host.Material.theme === Material.Dark ? "#E6E1E5" : "#313033"
        Label {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, host.width - 64)
            text: host.hub ? host.hub.text : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: host.Material.theme === Material.Dark ? "#313033" : "#F4EFF4"
        }
    }
}
