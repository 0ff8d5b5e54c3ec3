import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The Settings tab: the account card, the help pages, the free script catalog, the language, the
// "More settings" page and, while the maker's page answers, "Handy Apps".
SettingsPage {
    id: screen
    objectName: "settings-tab"
    property MainShellState shellState: null
    property SettingsScreenState tab: null
    property bool isActiveTab: false
    function tr(zh, en) { return Lang.tr(zh, en) }

    showBar: false
    heading: screen.tr("设置", "Settings")
    onIsActiveTabChanged: if (screen.tab) screen.tab.isActiveTab = screen.isActiveTab
    onTabChanged: if (screen.tab) screen.tab.isActiveTab = screen.isActiveTab

    SettingsBox {
        caption: screen.tr("账号", "Account")
        visible: screen.tab !== null && screen.tab.hasAccount
        rowsKey: "account-card"

        SettingsRow {
            objectName: "sign-in-row"
            visible: !screen.tab.signedIn
            badgeIcon: "person-add"
            badge: "blue"
            text: screen.tr("登录 / 注册", "Sign in / Create account")
            subtitle: screen.tab.signedOutSubtitle
            chevron: true
            onClicked: screen.tab.openSignIn()
        }
        SettingsRow {
            objectName: "account-email"
            visible: screen.tab.signedIn
            interactive: false
            badgeIcon: "person"
            badge: "blue"
            text: screen.tab.accountEmail
            singleLineTitle: true
            subtitle: screen.tab.accountSubtitle
            subtitleColor: screen.tab.accountSubtitleIsError ? Theme.error : Theme.onSurfaceVariant
        }
        SettingsRow {
            objectName: "sync-now"
            visible: screen.tab.signedIn
            enabled: !screen.tab.syncing
            badgeIcon: "sync"
            badge: "green"
            text: screen.tr("立即同步", "Sync now")
            onClicked: screen.tab.syncNow()
        }
        Loader {
            width: parent ? parent.width : 0
            active: screen.tab.signedIn && String(screen.tab.accountTilesView).length > 0
            visible: active
            source: active ? screen.tab.accountTilesView : ""
            onLoaded: item.syncService = screen.tab.syncService
        }
    }

    SettingsBox {
        caption: screen.tr("帮助", "Help")
        SettingsRow {
            objectName: "usage-guide-row"
            badgeIcon: "book"
            badge: "blue"
            text: screen.tr("使用说明", "How to use")
            chevron: true
            onClicked: screen.tab.openUsageGuide()
        }
        SettingsRow {
            objectName: "send-guide-row"
            badgeIcon: "send"
            badge: "teal"
            text: screen.tab ? screen.tab.sendGuideTitle : ""
            chevron: true
            onClicked: screen.tab.openSendGuide()
        }
        SettingsRow {
            objectName: "feedback-row"
            visible: screen.tab !== null && screen.tab.feedbackOffered
            badgeIcon: "chat"
            badge: "pink"
            text: screen.tr("意见反馈", "Feedback")
            subtitle: screen.tab && screen.tab.feedbackUnread
                      ? screen.tr("我们回复了你的意见，点这里查看", "We replied to your feedback. Tap to read") : ""
            chevron: true
            onClicked: screen.tab.openFeedback()
            Rectangle {
                objectName: "feedback-unread-dot"
                visible: screen.tab !== null && screen.tab.feedbackUnread
                width: 8
                height: 8
                radius: 4
                color: Theme.error
            }
        }
    }

    SettingsBox {
        caption: screen.tab ? screen.tab.contentTitle : ""
        visible: screen.tab !== null && screen.tab.freeScriptsOffered
        SettingsRow {
            objectName: "free-scripts-row"
            badgeIcon: "book"
            badge: "orange"
            text: screen.tr("免费话术库", "Free Scripts")
            chevron: true
            titleAccessory: FreeScriptsPill {
                // The label grows with the row's text as a 13-point text would.
                textScale: 13 / 11
            }
            onClicked: screen.tab.openFreeScripts()
        }
    }

    SettingsBox {
        caption: screen.tr("通用", "General")
        SettingsRow {
            id: languageRow
            objectName: "language-row"
            badgeIcon: "globe"
            badge: "blue"
            text: screen.tr("语言", "Language")
            chevron: true
            onClicked: screen.tab.pickLanguage()
            Label {
                objectName: "language-current"
                text: screen.tab ? screen.tab.languageLabel : ""
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: SettingsColors.secondary
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.maximumWidth: Math.min(160, (screen.width - 104) * 0.55)
            }
        }
        SettingsRow {
            objectName: "more-settings-entry"
            badgeIcon: "gear"
            badge: "gray"
            text: screen.tab ? screen.tab.moreSettingsTitle : ""
            chevron: true
            onClicked: screen.tab.openMoreSettings()
        }
    }

    SettingsBox {
        visible: screen.tab !== null && screen.tab.moreAppsReady
        SettingsRow {
            objectName: "more-apps-entry"
            badgeIcon: "apps"
            badge: "purple"
            text: screen.tab ? screen.tab.moreAppsTitle : ""
            chevron: true
            onClicked: screen.tab.openMoreApps()
        }
    }
}
