import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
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

    background: Rectangle {
        radius: Theme.dialogRadius
        color: control.Material.dialogColor
        layer.enabled: control.Material.elevation > 0
        layer.effect: ElevationEffect {
            elevation: control.Material.elevation
        }
    }
}
