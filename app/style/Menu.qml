import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Menus take the app's colours wherever they are opened from.
M.Menu {
    id: control
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surfaceContainer
    Material.foreground: Theme.onSurface

    background: PopupSurface {
        implicitWidth: 200
        implicitHeight: control.Material.menuItemHeight
        elevation: control.Material.elevation
    }
}
