import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Rows of lists, sheets and bars: the focus ring just inside the row, which its list may clip.
M.ItemDelegate {
    id: control

    FocusRing {
        shown: control.visualFocus
        outset: -2
    }
}
