import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Tooltips: the inverse surface, readable in the light and the dark appearance.
M.ToolTip {
    id: control
    contentItem: Text {
        text: control.text
        font: control.font
        wrapMode: Text.Wrap
        color: Theme.inverseOnSurface
    }
    background: Rectangle {
        implicitHeight: control.Material.tooltipHeight
        radius: 4
        color: Theme.inverseSurface
    }
}
