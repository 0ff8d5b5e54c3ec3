import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The version row of the About page, with the newer version and its dot when one is known.
Rectangle {
    id: tile
    required property AppVersionTileState state

    implicitHeight: row.implicitHeight + 24
    radius: Theme.cardRadius
    color: Theme.cardColor

    MouseArea {
        id: rowArea
        objectName: "app-version-row"
        anchors.fill: parent
        enabled: tile.state.hasUpdate
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.state.tap()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 14

        // As wide as a settings row's badge, so the title lines up with the rows around it.
        IconImage {
            source: Pal.icon("system-update")
            sourceSize.width: 22
            sourceSize.height: 22
            fillMode: Image.Pad
            color: Theme.primary
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "app-version-title"
                text: Lang.tr("版本", "Version")
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.onSurface
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                text: tile.state.version
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.onSurfaceVariant
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        RowLayout {
            visible: tile.state.hasUpdate
            spacing: 8
            Layout.alignment: Qt.AlignVCenter
            Layout.maximumWidth: tile.Window.window ? tile.Window.window.width / 2 : tile.width / 2
            Label {
                objectName: "app-version-hint"
                text: tile.state.updateHint
                textFormat: Text.PlainText
                color: Theme.primary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignRight
                Layout.fillWidth: true
            }
            Rectangle {
                objectName: "version-update-dot"
                visible: tile.state.showDot
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: Theme.error
            }
        }
    }
}
