import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
import Quipstow

// Tool buttons: labels in sentence case, like the app's other buttons; the focus ring while the
// keyboard's focus is on them, in place of Material's grey halo, which stays for the pointer.
M.ToolButton {
    id: control
    font.capitalization: Font.MixedCase

    background: Ripple {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget
        readonly property bool square: control.contentItem.width <= control.contentItem.height
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        clip: !square
        width: square ? parent.height / 2 : parent.width
        height: square ? parent.height / 2 : parent.height
        pressed: control.pressed
        anchor: control
        active: control.enabled && (control.down || control.hovered)
        color: control.Material.rippleColor
    }

    FocusRing {
        shown: control.visualFocus
        outset: -2
    }
}
