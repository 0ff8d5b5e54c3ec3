import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import QtQuick.Templates as T
import Quipstow

// Sheets take the app's colours wherever they are opened from.
M.Drawer {
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surfaceContainerLow
    Material.foreground: Theme.onSurface
    background.layer.enabled: Theme.shadows && position > 0
    // The scrim under a modal popup: a shade of black in both appearances.
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.32)
    }
    T.Overlay.modeless: Rectangle {
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.12)
    }
}
