import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Filled text fields: the field colour with the app's corner radius, no line while idle, a line
// in the primary colour around the field while it has the focus.
M.TextField {
    id: control
    leftPadding: Theme.fieldPaddingH
    rightPadding: Theme.fieldPaddingH
    topPadding: Theme.fieldPaddingV
    bottomPadding: Theme.fieldPaddingV
    font.pixelSize: 14
    selectionColor: Theme.primary
    selectedTextColor: Theme.onPrimary
    // Material's hint grey is too faint to read (about 2.6:1).
    placeholderTextColor: Theme.onSurfaceVariant

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: Theme.cardRadius
        color: Theme.cardColor
        opacity: control.enabled ? 1 : 0.6
        border.width: control.activeFocus ? Theme.focusedBorderWidth : 0
        border.color: Theme.primary
    }
}
