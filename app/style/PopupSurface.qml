import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quipstow

// The surface of a popup, dialog, menu or list that drops down: a shadow where the renderer can
// draw it, an outline where it cannot.
Rectangle {
    id: surface
    property int elevation: 8
    radius: 3
    color: Material.dialogColor
    border.width: Theme.shadows ? 0 : 1
    border.color: Theme.outlineVariant
    layer.enabled: Theme.shadows && elevation > 0
    layer.effect: ElevationEffect {
        elevation: surface.elevation
    }
}
