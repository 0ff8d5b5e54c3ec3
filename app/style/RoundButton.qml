import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Round buttons cast their shadow where the renderer can draw it.
M.RoundButton {
    background.layer.enabled: Theme.shadows && enabled && Material.buttonColor.a > 0
}
