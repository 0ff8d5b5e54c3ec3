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
            onItemAdded: (index, item) => item["screenState"] = page.screen
            delegate: SettingsRow {
                id: platformRow
                required property string key
                required property string title
                required property bool current
                property TroubleshootingScreenState screenState: null
                objectName: "trouble-platform-" + platformRow.key
                badgeIcon: platformRow.key === "linux" ? "terminal" : platformRow.key === "android" ? "android"
                           : platformRow.key === "ios" ? "phone" : platformRow.key === "windows" ? "desktop" : "laptop"
                badge: "blue"
                text: platformRow.title
                subtitle: platformRow.current ? Lang.tr("当前设备", "Current device") : ""
                chevron: true
                onClicked: if (platformRow.screenState) platformRow.screenState.openPlatform(platformRow.key)
            }
        }
    }

    TroubleContactCard {
        onClicked: page.screen.contactUs()
    }
}
