import QtQuick
import QuipstowStyle
import Quipstow

// The bottom navigation of the main window: one equal cell per tab id, in the given order. For
// the keyboard it is one stop, entered on the shown tab; the arrows move between the cells and
// Return or Space shows a cell's tab.
Rectangle {
    id: bar
    objectName: "desktopNavigation"

    property var items: [0, 1, 2, 3, 4]
    property int selected: 0
    // Whether the Settings item wears the notification dot.
    property bool settingsDot: false
    signal select(int id)

    readonly property real badgeSize: NavIcons.badgeSizeFor(items.length, width)
    readonly property real textFactor: NavIcons.textFactor(1.0)
    // Labels on more lines make the bar taller by those lines of the tallest label.
    implicitHeight: NavIcons.barHeight(badgeSize, textFactor)
                    + (labelFit.lines > 1 ? tallestLabel * (labelFit.lines - 1) / labelFit.lines : 0)
    color: Theme.cardColor
    // One size for every label, at most 11 px, at which each label fits its cell in the selected
    // label's bold: on one line while that keeps a readable size, else on two, so that none is cut
    // short and none is drawn smaller than the others.
    readonly property real labelRoom: items.length > 0 ? (width - 32) / items.length - 4 : 0
    readonly property navLabelFit labelFit: NavIcons.fitLabels(bar.items, labelFont.font, bar.labelRoom)
    // Every label is as tall as the tallest, so that the badges of all the cells stand in one row.
    readonly property real tallestLabel: {
        let tallest = 0
        for (let i = 0; i < cells.count; ++i) {
            const cell = cells.itemAt(i)
            if (cell)
                tallest = Math.max(tallest, cell.labelHeight)
        }
        return tallest
    }

    // The cells' font in the selected label's bold, never shown; inside a delegate like the
    // cells', so it is the cells' font.
    ItemDelegate {
        visible: false
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        Label {
            id: labelFont
            font.pixelSize: 11
            font.weight: Font.Bold
        }
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        KeyNav.group: true

        Repeater {
            id: cells
            model: bar.items
            delegate: NavCell {}
            onItemAdded: (index, item) => item["bar"] = bar
        }
    }

    component NavCell: ItemDelegate {
        id: cell
        required property int modelData
        // The bar the cell sits in, handed in when the cell is made.
        property DesktopNavigation bar: null
        readonly property bool isSelected: cell.bar !== null && cell.modelData === cell.bar.selected
        readonly property real labelHeight: navLabel.implicitHeight
        objectName: "nav-" + cell.modelData
        width: cell.bar && parent ? parent.width / cell.bar.items.length : 0
        height: cell.bar ? cell.bar.height : 0
        padding: 0
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        background: Rectangle {
            radius: 12
            color: cell.down ? Qt.rgba(0, 0, 0, 0.08) : (cell.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
        }
        Accessible.role: Accessible.PageTab
        Accessible.name: NavIcons.label(cell.modelData)
        Accessible.selectable: true
        Accessible.selected: isSelected
        KeyNav.preferred: isSelected
        onClicked: if (cell.bar) cell.bar.select(cell.modelData)

        contentItem: Item {
            Column {
                anchors.centerIn: parent
                width: parent.width
                spacing: 3

                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: cell.bar ? cell.bar.badgeSize : 0
                    height: cell.bar ? cell.bar.badgeSize : 0
                    SettingsIconBadge {
                        anchors.fill: parent
                        size: cell.bar ? cell.bar.badgeSize : 0
                        glyph: NavIcons.navGlyph(cell.modelData)
                        badgeColor: NavIcons.navColor(cell.modelData)
                        opacity: cell.isSelected ? 1.0 : 0.7
                        Accessible.ignored: true
                    }
                    Rectangle {
                        objectName: "settings-notification-dot"
                        visible: cell.modelData === 4 && cell.bar !== null && cell.bar.settingsDot
                        width: 8
                        height: 8
                        radius: 4
                        color: "#E53935"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.rightMargin: -2
                        anchors.topMargin: -2
                    }
                }
                Label {
                    id: navLabel
                    objectName: "navLabel-" + cell.modelData
                    width: parent.width - 4
                    height: cell.bar ? Math.max(implicitHeight, cell.bar.tallestLabel) : implicitHeight
                    verticalAlignment: Text.AlignTop
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: NavIcons.barLabel(cell.modelData)
                    font.pixelSize: cell.bar ? cell.bar.labelFit.pixelSize : 11
                    lineHeight: 1.25
                    font.weight: cell.isSelected ? Font.Bold : Font.Medium
                    color: cell.isSelected ? Theme.primary : Theme.onSurfaceVariant
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    maximumLineCount: cell.bar ? cell.bar.labelFit.lines : 1
                    Accessible.ignored: true
                }
            }
        }
    }
}
