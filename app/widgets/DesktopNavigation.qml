import QtQuick
import QtQuick.Controls.Material
import Quipstow

// The bottom navigation of the main window: one equal cell per tab id, in the given order.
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
    implicitHeight: NavIcons.barHeight(badgeSize, textFactor)
    color: Theme.cardColor

    Row {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16

        Repeater {
            model: bar.items
            delegate: ItemDelegate {
                id: cell
                required property int modelData
                readonly property bool isSelected: modelData === bar.selected
                objectName: "nav-" + modelData
                width: parent.width / bar.items.length
                height: bar.height
                padding: 0
                hoverEnabled: true
                background: Rectangle {
                    radius: 12
                    color: cell.down ? Qt.rgba(0, 0, 0, 0.08) : (cell.hovered ? Qt.rgba(0, 0, 0, 0.04) : "transparent")
                }
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: NavIcons.label(modelData)
                Accessible.role: Accessible.PageTab
                Accessible.name: NavIcons.label(modelData)
                Accessible.selectable: true
                Accessible.selected: isSelected
                onClicked: bar.select(modelData)

                contentItem: Item {
                    Column {
                        anchors.centerIn: parent
                        width: parent.width
                        spacing: 3

                        Item {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: bar.badgeSize
                            height: bar.badgeSize
                            SettingsIconBadge {
                                anchors.fill: parent
                                size: bar.badgeSize
                                glyph: NavIcons.navGlyph(cell.modelData)
                                badgeColor: NavIcons.navColor(cell.modelData)
                                opacity: cell.isSelected ? 1.0 : 0.7
                                Accessible.ignored: true
                            }
                            Rectangle {
                                objectName: "settings-notification-dot"
                                visible: cell.modelData === 4 && bar.settingsDot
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
                            objectName: "navLabel-" + cell.modelData
                            width: parent.width - 4
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: NavIcons.label(cell.modelData)
                            font.pixelSize: 11
                            lineHeight: 1.25
                            font.weight: cell.isSelected ? Font.Bold : Font.Medium
                            color: cell.isSelected ? Theme.primary : Theme.onSurfaceVariant
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
    }
}
