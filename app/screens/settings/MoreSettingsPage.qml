import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// "More settings": the show/hide shortcut and the icon order, the data actions with their
// progress, troubleshooting and downloads, "Account & data", and About with the update hint.
SettingsPage {
    id: page
    objectName: "more-settings-page"
    property SettingsScreenState settings: null
    readonly property BackupActions backup: page.settings ? page.settings.backup : null
    function tr(zh, en) { return Lang.tr(zh, en) }

    heading: page.settings ? page.settings.moreSettingsTitle : ""

    SettingsBox {
        caption: page.tr("导航", "Navigation")
        DesktopHotkeySetting {
            objectName: "hotkey-setting"
            width: parent ? parent.width : implicitWidth
            state: page.settings.hotkeySetting
            color: "transparent"
            radius: 0
        }
        SettingsRow {
            objectName: "icon-order-row"
            badgeIcon: "keyboard"
            badge: "indigo"
            text: page.tr("键盘图标顺序", "Keyboard icon order")
            chevron: true
            onClicked: page.settings.openIconOrder()
        }
    }

    SettingsBox {
        caption: page.tr("数据", "Data")
        rowsKey: "data-card"
        SettingsRow {
            objectName: "import-row"
            enabled: page.backup !== null && !page.backup.busy
            badgeIcon: "file-import"
            badge: "blue"
            text: page.tr("导入", "Import")
            onClicked: page.backup.importBackup()
            ToolButton {
                objectName: "import-help"
                icon.source: Pal.icon("help")
                icon.color: SettingsColors.secondary
                // Help stays at hand while an action runs.
                enabled: true
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: page.tr("导入", "Import")
                Accessible.name: page.tr("导入", "Import")
                onClicked: page.settings.showImportHelp()
            }
        }
        SettingsRow {
            objectName: "template-row"
            enabled: page.backup !== null && !page.backup.busy
            badgeIcon: "file-text"
            badge: "teal"
            text: page.tr("下载导入模板", "Download import template")
            onClicked: page.backup.downloadTemplate()
        }
        SettingsRow {
            objectName: "export-row"
            enabled: page.backup !== null && !page.backup.busy
            badgeIcon: "file-export"
            badge: "green"
            text: page.tr("导出", "Export")
            onClicked: page.backup.exportBackup()
        }
        ColumnLayout {
            objectName: "backup-progress"
            visible: page.settings !== null && page.settings.backupStatus.length > 0
            width: parent ? parent.width : 0
            spacing: 6
            Item { implicitHeight: 2 }
            Label {
                objectName: "backup-status"
                text: page.settings ? page.settings.backupStatus : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: SettingsColors.secondary
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
                Layout.leftMargin: 16 + 44
                Layout.rightMargin: 16
            }
            ProgressBar {
                from: 0
                to: 1
                value: page.backup && page.backup.progress >= 0 ? page.backup.progress : 0
                indeterminate: page.backup !== null && page.backup.progress < 0
                Layout.fillWidth: true
                Layout.leftMargin: 16 + 44
                Layout.rightMargin: 16
                Layout.bottomMargin: 12
            }
        }
    }

    SettingsBox {
        caption: page.tr("帮助", "Help")
        SettingsRow {
            objectName: "troubleshooting-row"
            badgeIcon: "help"
            badge: "orange"
            text: page.tr("常见问题处理", "Troubleshooting")
            chevron: true
            onClicked: page.settings.openTroubleshooting()
        }
        SettingsRow {
            objectName: "downloads-row"
            badgeIcon: "desktop"
            badge: "purple"
            text: page.tr("其他平台下载", "Other platform downloads")
            chevron: true
            onClicked: page.settings.openDownloads()
        }
    }

    SettingsBox {
        SettingsRow {
            objectName: "account-data-entry"
            badgeIcon: "gear"
            badge: "gray"
            text: page.tr("账号与数据", "Account & data")
            chevron: true
            onClicked: page.settings.openAccountData()
        }
    }

    SettingsBox {
        SettingsRow {
            id: aboutRow
            objectName: "about-row"
            readonly property AppVersionTileState tile: page.settings ? page.settings.versionTile : null
            badgeIcon: "info"
            badge: "gray"
            text: page.tr("关于栖词", "About Quipstow")
            chevron: true
            onClicked: page.settings.openAbout()
            RowLayout {
                visible: aboutRow.tile !== null && aboutRow.tile.hasUpdate
                spacing: 8
                Layout.maximumWidth: page.width * 0.45
                Label {
                    objectName: "about-new-version"
                    text: aboutRow.tile ? aboutRow.tile.updateHint : ""
                    textFormat: Text.PlainText
                    color: Theme.primary
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    Layout.fillWidth: true
                }
                Rectangle {
                    objectName: "about-update-dot"
                    visible: aboutRow.tile !== null && aboutRow.tile.showDot
                    width: 8
                    height: 8
                    radius: 4
                    color: Theme.error
                }
            }
        }
    }
}
