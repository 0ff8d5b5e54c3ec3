import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Where the other editions come from, and the download page's address to take to another device.
SettingsPage {
    id: page
    objectName: "platform-download-page"
    property PlatformDownloadScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("其他平台下载", "Other platform downloads")

    Label {
        text: page.tr("在其他设备使用栖词", "Use Quipstow on other devices")
        textFormat: Text.PlainText
        font.pixelSize: 22
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        topPadding: 16
        bottomPadding: 4
        Layout.fillWidth: true
    }

    PlatformCard {
        name: "iPhone"
        DownloadButton { objectName: "download-app-store"; text: "App Store"; onClicked: page.screen.open("appStore") }
    }
    PlatformCard {
        name: "Android"
        DownloadButton { objectName: "download-google-play"; text: "Google Play"; onClicked: page.screen.open("googlePlay") }
        DownloadButton { objectName: "download-android-website"; text: page.tr("官网 APK", "Website APK"); onClicked: page.screen.open("website") }
    }
    PlatformCard {
        name: "Mac"
        DownloadButton { objectName: "download-mac-website"; text: page.tr("官网安装包", "Website installer"); onClicked: page.screen.open("website") }
    }
    PlatformCard {
        name: "Windows"
        DownloadButton { objectName: "download-windows-website"; text: page.tr("官网安装包", "Website installer"); onClicked: page.screen.open("website") }
    }

    Label {
        text: page.tr("将官网网址发到其他设备，查看最新下载方式。", "Send the website address to another device to see the latest download options.")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        topPadding: 20
        Layout.fillWidth: true
    }
    TextEdit {
        objectName: "download-website"
        text: page.screen ? page.screen.website : ""
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.WrapAnywhere
        color: Theme.primary
        selectionColor: Theme.primary
        selectedTextColor: Theme.onPrimary
        font.pixelSize: 15
        // An address reads left to right in every language.
        LayoutMirroring.enabled: false
        horizontalAlignment: TextEdit.AlignLeft
        topPadding: 8
        bottomPadding: 8
        Layout.fillWidth: true
    }
    Flow {
        spacing: 8
        Layout.fillWidth: true
        Button {
            objectName: "download-copy"
            flat: true
            icon.source: Pal.icon("copy")
            text: page.tr("复制网址", "Copy address")
            onClicked: page.screen.copyAddress()
        }
        Button {
            id: shareButton
            objectName: "download-share"
            flat: true
            icon.source: Pal.icon("share")
            text: page.tr("分享网址", "Share address")
            onClicked: {
                const box = shareButton.mapToItem(null, 0, 0, shareButton.width, shareButton.height)
                page.screen.shareAddress(Qt.rect(box.x, box.y, box.width, box.height))
            }
        }
        Button {
            objectName: "download-open"
            flat: true
            icon.source: Pal.icon("open-in-new")
            text: page.tr("打开官网", "Open website")
            onClicked: page.screen.open("website")
        }
    }

    component PlatformCard: ColumnLayout {
        id: card
        property string name
        default property alias buttons: buttonColumn.data
        spacing: 0
        Layout.fillWidth: true
        Item { implicitHeight: 12 }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: buttonColumn.implicitHeight + nameLabel.implicitHeight + 40
            radius: 20
            color: SettingsColors.box
            Label {
                id: nameLabel
                x: 16
                y: 14
                text: card.name
                font.pixelSize: 18
                font.weight: Font.Medium
            }
            ColumnLayout {
                id: buttonColumn
                x: 16
                y: nameLabel.y + nameLabel.implicitHeight + 10
                width: parent.width - 32
                spacing: 6
            }
        }
    }

    component DownloadButton: Button {
        flat: false
        Material.background: "transparent"
        Material.elevation: 0
        Layout.fillWidth: true
    }
}
