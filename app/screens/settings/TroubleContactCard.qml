import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The last card of the troubleshooting pages: it leads to the feedback screen.
SettingsBox {
    id: card
    signal clicked()
    SettingsRow {
        objectName: "trouble-contact"
        badgeIcon: "chat"
        badge: "pink"
        text: Lang.tr("联系我们", "Contact us")
        subtitle: Lang.tr("告诉我们遇到的问题和设备型号", "Send feedback with the problem and your device model")
        chevron: true
        onClicked: card.clicked()
    }
}
