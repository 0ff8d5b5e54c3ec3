import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Round buttons cast their shadow where the renderer can draw it; a filled highlighted one draws
// its icon in the colour made for the primary colour (Material's white is unreadable on a light
// primary).
M.RoundButton {
    id: control
    background.layer.enabled: Theme.shadows && enabled && Material.buttonColor.a > 0

    icon.color: !enabled ? Material.hintTextColor
              : flat && highlighted ? Material.accentColor
              : highlighted ? Theme.onPrimary : Material.foreground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.icon.color
    }
}
