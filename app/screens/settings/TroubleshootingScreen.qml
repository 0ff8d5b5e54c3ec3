import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Troubleshooting: one row per platform, this computer's first, then the contact card.
SettingsPage {
    id: page
    objectName: "troubleshooting-page"
    property TroubleshootingScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.screen ? page.screen.title : ""

    SettingsBox {
        rowsKey: "troubleshooting-platforms"
        Repeater {
            model: page.screen ? page.screen.platforms : null
            delegate: SettingsRow {
                required property string key
                required property string title
                required property bool current
                objectName: "trouble-platform-" + key
                badgeIcon: key === "linux" ? "terminal" : key === "android" ? "android" : key === "ios" ? "phone"
                      : key === "windows" ? "desktop" : "laptop"
                badge: "blue"
                text: title
                subtitle: current ? page.tr("当前设备", "Current device") : ""
                chevron: true
                onClicked: page.screen.openPlatform(key)
            }
        }
    }

    TroubleContactCard {
        onClicked: page.screen.contactUs()
    }
}
