import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// About: the version with its update hint, the terms of use and the privacy policy.
SettingsPage {
    id: page
    objectName: "about-page"
    property AboutScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("关于栖词", "About Quipstow")

    Item { implicitHeight: 16 }
    AppVersionTile {
        state: page.screen.versionTile
        color: SettingsColors.box
        radius: 26
        Layout.fillWidth: true
    }
    SettingsBox {
        SettingsRow {
            objectName: "terms-row"
            badgeIcon: "file-text"
            badge: "blue"
            text: page.tr("使用条款", "Terms of Use")
            chevron: true
            onClicked: page.screen.openTerms()
        }
    }
    SettingsBox {
        SettingsRow {
            objectName: "privacy-row"
            badgeIcon: "shield"
            badge: "blue"
            text: page.tr("隐私政策", "Privacy Policy")
            chevron: true
            onClicked: page.screen.openPrivacy()
        }
    }
}
