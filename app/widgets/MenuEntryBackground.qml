import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The background of a menu's entry (a menu's own entries and the rows of a combo box's list):
// Material's highlight for the entry under the pointer or the keyboard, and a shade while pressed.
Rectangle {
    // The entry (a MenuItem) it is the background of.
    required property Item entry

    implicitWidth: 200
    implicitHeight: entry.Material.menuItemHeight
    color: entry.highlighted ? entry.Material.listHighlightColor : "transparent"

    StateLayer {
        anchors.fill: parent
        radius: 0
        active: entry.down
    }
}
