import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Rows of lists, sheets and bars: the focus ring just inside the row, which its list may clip; the
// shade under the pointer and while pressed.
M.ItemDelegate {
    id: control

    background: Rectangle {
        implicitHeight: control.Material.delegateHeight
        color: control.highlighted ? control.Material.listHighlightColor : "transparent"

        StateLayer {
            anchors.fill: parent
            radius: 0
            active: control.enabled && (control.down || control.hovered)
        }
    }

    FocusRing {
        shown: control.visualFocus
        outset: -2
    }
}
