import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// A search box: the field with a magnifier at its start, on the right where the window is mirrored.
TextField {
    id: field
    readonly property real iconSpace: 36
    leftPadding: LayoutMirroring.enabled ? Theme.fieldPaddingH : iconSpace
    rightPadding: LayoutMirroring.enabled ? iconSpace : Theme.fieldPaddingH
    selectByMouse: true

    IconImage {
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        source: Pal.icon("search")
        sourceSize.width: 20
        sourceSize.height: 20
        color: Theme.onSurfaceVariant
    }
}
