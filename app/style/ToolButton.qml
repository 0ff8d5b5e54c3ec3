import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
import Quipstow

// Tool buttons: labels in sentence case, like the app's other buttons; the focus ring while the
// keyboard's focus is on them, in place of Material's grey halo, which stays for the pointer (a
// round one around an icon, the button's shape around a label).
M.ToolButton {
    id: control
    font.capitalization: Font.MixedCase

    background: Item {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget

        StateLayer {
            readonly property bool square: control.contentItem.width <= control.contentItem.height
            readonly property real side: Math.min(parent.width, parent.height) - 8
            anchors.centerIn: parent
            width: square ? side : parent.width
            height: square ? side : parent.height
            radius: square ? side / 2 : Theme.cardRadius
            active: control.enabled && (control.down || control.hovered)
        }
    }

    FocusRing {
        shown: control.visualFocus
        outset: -2
    }
}
