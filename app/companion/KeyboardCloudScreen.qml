import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow
import QuipstowCompanion

// The page the companion keyboard opens for one file: the document library's files, the one
// handed over first, each with a Send button that opens the share sheet.
Page {
    id: page
    objectName: "keyboard-cloud"
    required property KeyboardCloudScreenState screen

    background: Rectangle { color: page.Material.backgroundColor }

    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            spacing: 0
            ToolButton {
                objectName: "keyboard-cloud-back"
                icon.source: Pal.icon("arrow-back")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.screen.close()
            }
            Label {
                Layout.fillWidth: true
                text: Lang.tr("云空间", "Cloud Space")
                elide: Text.ElideRight
                color: page.Material.foreground
                font.pixelSize: 18
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: Lang.tr("选择文件，点“发送”打开系统分享面板。", "Choose a file and tap Send to open the system share sheet.")
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "keyboard-cloud-missing"
            Layout.fillWidth: true
            visible: page.screen.itemMissing
            text: Lang.tr("该文件已移走或删除，请重新选择。", "This file was moved or deleted. Choose another file.")
            color: Theme.error
            wrapMode: Text.Wrap
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "keyboard-cloud-empty"
                anchors.centerIn: parent
                visible: page.screen.empty
                text: Lang.tr("云空间暂无文件", "No files in Cloud Space")
            }
            Flickable {
                objectName: "keyboard-cloud-list"
                anchors.fill: parent
                visible: !page.screen.empty
                clip: true
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                Column {
                    id: rows
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: page.screen.items
                        delegate: FileRow {}
                        onItemAdded: (index, item) => item["screen"] = page.screen
                    }
                }
            }
        }
    }

    // One file: its glyph, name and size, and its Send button.
    component FileRow: Rectangle {
        id: row
        required property string itemId
        required property string name
        required property string sizeText
        required property bool selected
        property KeyboardCloudScreenState screen: null
        objectName: "keyboard-cloud-item-" + row.itemId
        width: parent ? parent.width : 0
        implicitHeight: line.implicitHeight + 16
        radius: 8
        color: row.selected ? Theme.secondaryContainer : "transparent"
        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 4
            spacing: 12
            IconImage {
                source: Pal.icon("file")
                sourceSize.width: 24
                sourceSize.height: 24
                color: row.Material.foreground
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                }
                Label {
                    text: row.sizeText
                    opacity: 0.7
                    font.pixelSize: 12
                }
            }
            Button {
                id: send
                objectName: "keyboard-cloud-send-" + row.itemId
                flat: true
                icon.source: Pal.icon("share")
                text: Lang.tr("发送", "Send")
                enabled: row.screen !== null && !row.screen.busy
                onClicked: if (row.screen) row.screen.send(row.itemId, send)
            }
        }
    }
}
