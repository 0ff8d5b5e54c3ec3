import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import QtQuick.Templates as T
import Quipstow

// Dialogs: shown above everything (so they take the app's colours here, not from a parent
// item), with the dialog corner radius.
M.Dialog {
    id: control
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surfaceContainerHigh
    Material.foreground: Theme.onSurface
    // The scrim under a modal popup: a shade of black in both appearances.
    T.Overlay.modal: Rectangle {
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.32)
    }
    T.Overlay.modeless: Rectangle {
        color: Qt.rgba(Theme.scrim.r, Theme.scrim.g, Theme.scrim.b, 0.12)
    }

    background: PopupSurface {
        radius: Theme.dialogRadius
        elevation: control.Material.elevation
    }
}
