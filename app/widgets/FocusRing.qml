import QtQuick
import Quipstow

// The keyboard's focus made visible: a ring in the primary colour around the item it is placed
// in. Controls show it while they have the keyboard's focus (their visualFocus); a list shows it
// on its current row while the list has the focus. Where the parent clips its children (rows of
// a list), the ring is drawn just inside the item's edge instead (a negative outset).
Rectangle {
    objectName: "focusRing"
    // Whether the ring is drawn.
    property bool shown: false
    // How far the ring stands out of the item's edge; negative: inside it.
    property real outset: 2
    // The item's own corner radius; the ring follows it.
    property real cornerRadius: Theme.cardRadius

    anchors.fill: parent
    anchors.margins: -outset
    radius: Math.max(0, cornerRadius + outset)
    color: "transparent"
    border.width: 2
    border.color: Theme.primary
    visible: shown
    z: 100
}
