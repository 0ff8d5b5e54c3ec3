import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The account card's sign-in method rows: link or unlink Google, link Apple. A row the service's
// switches do not offer takes no room. The card's own rows come before them.
Column {
    id: tiles
    property AccountTilesState tileState: null
    property SyncService syncService: null

    width: parent ? parent.width : implicitWidth

    SettingsRow {
        objectName: "google-account-tile"
        followsRows: true
        visible: tiles.tileState !== null && tiles.tileState.googleShown
        interactive: tiles.tileState !== null && tiles.tileState.googleInteractive
        enabled: tiles.tileState !== null && !tiles.tileState.googleBusy
        badgeIcon: "link"
        badge: "blue"
        text: tiles.tileState ? tiles.tileState.googleTitle : ""
        onClicked: tiles.tileState.tapGoogle()
    }
    SettingsRow {
        objectName: "apple-account-tile"
        followsRows: true
        visible: tiles.tileState !== null && tiles.tileState.appleShown
        interactive: tiles.tileState !== null && tiles.tileState.appleInteractive
        enabled: tiles.tileState !== null && !tiles.tileState.appleBusy
        badgeIcon: "link"
        badge: "blue"
        text: tiles.tileState ? tiles.tileState.appleTitle : ""
        onClicked: tiles.tileState.tapApple()
    }
}
