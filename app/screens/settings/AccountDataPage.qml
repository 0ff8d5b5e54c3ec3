import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// "Account & data": sign out, clear what this device keeps, delete the cloud account.
SettingsPage {
    id: page
    objectName: "account-data-page"
    property SettingsScreenState settings: null
    readonly property AccountDataState account: page.settings ? page.settings.accountData : null
    function tr(zh, en) { return Lang.tr(zh, en) }

    heading: page.tr("账号与数据", "Account & data")

    SettingsBox {
        objectName: "danger-section"
        rowsKey: "danger-card"
        SettingsRow {
            objectName: "sign-out"
            visible: page.account !== null && page.account.signedIn
            badgeIcon: "logout"
            badge: "orange"
            text: page.tr("退出登录", "Sign out")
            onClicked: page.account.confirmSignOut()
        }
        SettingsRow {
            objectName: "clear-local-data"
            badgeIcon: "delete"
            badge: "red"
            titleColor: Theme.error
            text: page.tr("清除本机数据", "Clear data on this device")
            subtitle: page.tr("只清除这台设备，云端数据不受影响", "Only this device is cleared. Cloud data is not affected")
            onClicked: page.account.confirmClearLocalData()
        }
        SettingsRow {
            objectName: "delete-account"
            visible: page.account !== null && page.account.signedIn
            badgeIcon: "person-remove"
            badge: "red"
            titleColor: Theme.error
            text: page.tr("注销账号", "Delete account")
            subtitle: page.tr("删除云端的账号和所有数据，本机数据保留", "Deletes your account and all cloud data. Data on this device stays")
            onClicked: page.account.confirmDeleteAccount()
        }
    }
}
