import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Round buttons cast their shadow where the renderer can draw it.
M.RoundButton {
    id: control
    background.layer.enabled: Theme.shadows && enabled && Material.buttonColor.a > 0

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.background
        cornerRadius: control.radius
    }
}
