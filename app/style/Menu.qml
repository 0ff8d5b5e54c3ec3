import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Menus take the app's colours wherever they are opened from, and are as wide as their widest
// entry (within the window), so that no entry is cut short.
M.Menu {
    id: control
    // Kept clear of the window's edges.
    margins: 8
    contentWidth: {
        let widest = 0
        for (let i = 0; i < control.count; ++i) {
            const entry = control.itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        const room = control.parent && control.parent.Window.window
                   ? control.parent.Window.window.width - 2 * control.margins - control.leftPadding - control.rightPadding : widest
        return Math.min(widest, room)
    }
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
