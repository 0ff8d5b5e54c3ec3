import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Quipstow

// One video or document attachment as a square tile.
Item {
    id: tile
    property string title
    property bool video: false
    property real bytes: 0
    property real size: 64
    readonly property bool compact: FileBadges.isCompact(size)
    objectName: video ? "attachment-video" : "attachment-file"
    width: size
    height: size

    Rectangle {
        anchors.fill: parent
        visible: tile.video
        color: "#2B2F36"
        radius: tile.compact ? 6 : 10
        Column {
            anchors.centerIn: parent
            IconImage {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Pal.icon("play")
                sourceSize.width: tile.compact ? 18 : tile.size * 0.42
                sourceSize.height: tile.compact ? 18 : tile.size * 0.42
                color: "white"
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !tile.compact && text.length > 0
                text: FileBadges.formatBytes(tile.bytes)
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 10
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        visible: !tile.video
        color: tile.Material.theme === Material.Dark ? "#36343B" : "#E6E0E9"
        radius: tile.compact ? 6 : 10
        Column {
            anchors.centerIn: parent
            width: parent.width - (tile.compact ? 0 : 8)
            spacing: 2
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: tile.compact ? 20 : tile.size * 0.44
                height: width
                radius: 5
                color: FileBadges.badgeColor(tile.title)
                Label {
                    anchors.centerIn: parent
                    text: FileBadges.badgeText(tile.title)
                    color: "white"
                    font.weight: Font.Bold
                    font.pixelSize: tile.compact ? 9 : 13
                }
            }
            Label {
                width: parent.width
                visible: !tile.compact
                text: tile.title
                textFormat: Text.PlainText
                font.pixelSize: 9
                lineHeight: 1.1
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
