import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
import Quipstow

// Buttons: the app's corner radius, labels in sentence case; a filled highlighted button's label
// in the colour made for the primary colour (Material's white is unreadable on a light primary).
M.Button {
    id: control
    font.capitalization: Font.MixedCase
    font.weight: Font.Medium
    font.pixelSize: 14

    icon.color: !enabled ? Material.hintTextColor
              : flat && highlighted ? Material.accentColor
              : highlighted ? Theme.onPrimary : Material.foreground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.icon.color
    }

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.background
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight
        radius: Theme.cardRadius
        color: !control.enabled ? control.Material.buttonDisabledColor
             : control.highlighted ? (control.checked ? control.Material.highlightedCheckedButtonColor
                                                      : control.Material.highlightedButtonColor)
             : control.Material.buttonColor
        // A transparent button (a flat one) casts no shadow.
        layer.enabled: Theme.shadows && control.enabled && control.Material.buttonColor.a > 0
        layer.effect: ElevationEffect {
            elevation: control.Material.elevation
        }
        StateLayer {
            anchors.fill: parent
            // The focus ring shows the keyboard's focus.
            active: control.enabled && (control.down || control.hovered)
            color: control.flat && control.highlighted ? control.Material.highlightedRippleColor
                                                       : control.Material.rippleColor
        }
    }
}
