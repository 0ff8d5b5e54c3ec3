import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quipstow

// The background of a menu's entry (a menu's own entries and the rows of a combo box's list):
// Material's highlight (in the entry's colours, which it inherits) for the entry under the pointer
// or the keyboard, and a shade while pressed.
Rectangle {
    id: surface
    // The entry it is the background of.
    required property T.MenuItem entry

    implicitWidth: 200
    implicitHeight: Material.menuItemHeight
    color: surface.entry.highlighted ? Material.listHighlightColor : "transparent"

    StateLayer {
        anchors.fill: parent
        radius: 0
        active: surface.entry.down
    }
}
