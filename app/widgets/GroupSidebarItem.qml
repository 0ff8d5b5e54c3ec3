import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// One group row of a sidebar: indented by depth, highlighted with a bar when selected, an arrow
// when the group has subgroups (expanded: true/false; undefined: none). A button for the
// keyboard: Return or Space taps it; the sidebar's column moves between the rows with the arrows
// and is entered on the selected row.
AbstractButton {
    id: row
    property string label
    property bool selected: false
    property int depth: 0
    property var expanded: undefined
    readonly property bool hasArrow: expanded === true || expanded === false
    readonly property real leftPad: depth > 0 ? depth * 7 + 6 : 4
    signal tapped()
    signal longPressed()

    width: parent ? parent.width : 92
    implicitHeight: Math.max(caption.implicitHeight, hasArrow ? 14 : 0) + 18
    padding: 0
    text: row.label
    Accessible.name: row.label
    KeyNav.preferred: row.selected
    onClicked: row.tapped()
    onPressAndHold: row.longPressed()

    Rectangle {
        anchors.fill: parent
        visible: row.selected
        color: row.Material.primary
        opacity: 0.22
    }
    Rectangle {
        width: 3
        height: parent.height
        anchors.left: parent.left
        color: row.selected ? row.Material.primary : "transparent"
    }
    Label {
        id: caption
        anchors.left: parent.left
        anchors.leftMargin: row.leftPad
        anchors.right: arrow.visible ? arrow.left : parent.right
        anchors.rightMargin: 1
        anchors.verticalCenter: parent.verticalCenter
        text: row.label
        textFormat: Text.PlainText
        // Two lines broken between words; a word too long for the row ("Kundenanfragen") makes
        // the name smaller rather than break in the middle.
        wrapMode: Text.WordWrap
        maximumLineCount: 2
        elide: Text.ElideRight
        font.pixelSize: fitting.width > 0 && fitting.contentWidth > fitting.width + 0.5
                        ? Math.max(9, Math.floor(fitting.font.pixelSize * fitting.width / fitting.contentWidth))
                        : fitting.font.pixelSize
        font.weight: row.selected ? Font.DemiBold : Font.Normal
        color: row.selected ? row.Material.primaryTextColor : row.Material.foreground
    }
    // The name at its full size, in the weight it is shown in, broken between words: wider than
    // the row when one word does not fit. Measured only once the row has its width. (Each other
    // weight and size is another set of fonts for Qt to find for every script of the names.)
    Label {
        id: fitting
        visible: false
        width: caption.width
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: row.depth === 0 ? 14 : 13
        font.weight: caption.font.weight
    }
    IconImage {
        id: arrow
        visible: row.hasArrow
        anchors.right: parent.right
        anchors.rightMargin: 1
        anchors.verticalCenter: parent.verticalCenter
        source: Pal.icon(row.expanded === true ? "expand-more" : "chevron-right")
        sourceSize.width: 14
        sourceSize.height: 14
        mirror: row.LayoutMirroring.enabled && row.expanded !== true
        color: Theme.onSurfaceVariant
    }
    FocusRing {
        shown: row.visualFocus
        outset: -2
        cornerRadius: 2
    }
}
