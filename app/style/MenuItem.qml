import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Menu entries: the entry under the pointer or the keyboard is highlighted, and shaded while
// pressed.
M.MenuItem {
    id: control

    background: MenuEntryBackground {
        entry: control
    }
}
