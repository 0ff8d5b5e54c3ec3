import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Raised panes cast their shadow where the renderer can draw it.
M.Pane {
    background.layer.enabled: Theme.shadows && enabled && Material.elevation > 0
}
