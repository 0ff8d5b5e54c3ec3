import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
import Quipstow

// Check boxes: the focus ring around the box; a round shade around it under the pointer and while
// pressed.
M.CheckBox {
    id: control

    indicator: CheckIndicator {
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        control: control

        StateLayer {
            anchors.centerIn: parent
            width: 28
            height: 28
            radius: 14
            z: -1
            active: control.enabled && (control.down || control.hovered)
            color: control.checked ? control.Material.highlightedRippleColor : control.Material.rippleColor
        }
    }

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.indicator
        cornerRadius: 4
    }
}
