import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import QtQuick.Controls.Material as M
import Quipstow

// The box and its list cast their shadow where the renderer can draw it; the list gets an outline
// where it cannot. The box is shaded under the pointer and while pressed, and wears the focus ring
// for the keyboard.
M.ComboBox {
    id: control

    delegate: M.MenuItem {
        id: entry
        required property int index
        required property var model
        width: ListView.view.width
        text: control.textRole ? (Array.isArray(control.model) ? entry.model.modelData[control.textRole]
                                                               : entry.model[control.textRole])
                               : entry.model.modelData
        Material.foreground: control.currentIndex === entry.index ? ListView.view.contentItem.Material.accent
                                                                  : ListView.view.contentItem.Material.foreground
        highlighted: control.highlightedIndex === entry.index
        hoverEnabled: control.hoverEnabled
        background: MenuEntryBackground {
            entry: entry
        }
    }

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: control.Material.buttonHeight
        radius: control.flat ? 0 : 2
        color: !control.editable ? control.Material.dialogColor : "transparent"
        layer.enabled: Theme.shadows && control.enabled && !control.editable && control.Material.background.a > 0
        layer.effect: ElevationEffect {
            elevation: control.Material.elevation
        }

        StateLayer {
            anchors.fill: parent
            radius: parent.radius
            active: control.enabled && (control.pressed || control.hovered)
        }
    }
    popup.background: PopupSurface {
        radius: 2
    }

    FocusRing {
        shown: control.visualFocus
        anchors.fill: control.background
        cornerRadius: 4
    }
}
