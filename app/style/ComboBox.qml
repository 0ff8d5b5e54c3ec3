import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// The box and its list cast their shadow where the renderer can draw it; the list gets an outline
// where it cannot.
M.ComboBox {
    id: control
    background.layer.enabled: Theme.shadows && enabled && !editable && Material.background.a > 0
    popup.background: PopupSurface {
        radius: 2
    }

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.background
        cornerRadius: 4
    }
}
