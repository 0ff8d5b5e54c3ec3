import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The shade a control wears while the pointer is over it or while it is pressed: a flat layer in
// Material's ripple colour. It stands in for Material's animated ripple, which the software
// renderer (used where the X server offers no direct rendering) draws at the window's top-left
// corner instead of over its control. The keyboard's focus shows as a FocusRing instead.
Rectangle {
    // Whether the shade shows.
    property bool active: false

    visible: active
    radius: Theme.cardRadius
    color: Material.rippleColor
}
