import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Check boxes: the focus ring around the box.
M.CheckBox {
    id: control

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.indicator
        cornerRadius: 4
    }
}
