import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// A drawn chat window showing how a phrase with a picture is sent: with the keyboard and, on
// Android, with the floating window. Each drawing is laid out at 300 x 226 and scaled to the width.
ColumnLayout {
    id: guide
    property bool android: false
    // The drawings use the theme's seed colour ("#2F6FDE") on a pale blue-grey ("#EEF2F8").

    spacing: 12

    MethodDiagram { floating: false }
    MethodDiagram { floating: true; visible: guide.android }

    component MethodDiagram: Rectangle {
        id: method
        property bool floating: false
        readonly property string title: method.floating ? Lang.tr("悬浮窗发送", "Send with the floating window")
                                                        : Lang.tr("键盘发送", "Send with the keyboard")
        readonly property string caption: Lang.tr("图文：点选常用语，再粘贴到聊天框", "Text + images: tap a phrase, then paste into chat")
        objectName: method.floating ? "sending-guide-floating" : "sending-guide-keyboard"
        Layout.fillWidth: true
        implicitHeight: methodColumn.implicitHeight + 24
        radius: 14
        color: "#EEF2F8"
        ColumnLayout {
            id: methodColumn
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8
            RowLayout {
                spacing: 6
                IconImage {
                    source: Pal.icon(method.floating ? "picture-in-picture" : "keyboard")
                    sourceSize.width: 18
                    sourceSize.height: 18
                    color: "#2F6FDE"
                }
                Label {
                    text: method.title
                    font.weight: Font.DemiBold
                    color: "#1C1B1F"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                }
            }
            Item {
                Layout.fillWidth: true
                implicitHeight: width * 226 / 300
                Accessible.role: Accessible.Graphic
                Accessible.name: method.title + "。" + method.caption
                ChatDiagram {
                    floating: method.floating
                    transformOrigin: Item.TopLeft
                    scale: parent.width / 300
                }
            }
            Label {
                text: method.caption
                color: "#44474F"
                font.pixelSize: 13
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
    }

    component ChatDiagram: Rectangle {
        id: chat
        property bool floating: false
        width: 300
        height: 226
        color: "#EEF2F8"
        border.color: "#C9D1DE"
        radius: 8
        clip: true
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true
        Column {
            anchors.fill: parent
            anchors.margins: 1
            Rectangle {
                width: parent.width
                height: 30
                color: "#2F6FDE"
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    text: Lang.tr("聊天", "Chat")
                    color: "white"
                    font.pixelSize: 13
                }
            }
            Item {
                width: parent.width
                height: parent.height - 30 - pasteRow.height - (chat.floating ? 0 : docked.height)
                Rectangle {
                    x: 10
                    y: 10
                    width: bubbleText.implicitWidth + 20
                    height: bubbleText.implicitHeight + 12
                    radius: 8
                    color: "white"
                    Label {
                        id: bubbleText
                        anchors.centerIn: parent
                        text: Lang.tr("请发一份产品资料", "Please send the product details")
                        color: "#1C1B1F"
                        font.pixelSize: 11
                    }
                }
            }
            Rectangle {
                id: pasteRow
                width: parent.width
                height: 37
                color: "#E3E9F2"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 6
                    StepNumber { number: 2; anchors.verticalCenter: parent.verticalCenter }
                    Rectangle {
                        width: pasteRow.width - 50
                        height: 27
                        radius: 4
                        color: "white"
                        border.color: "#C9D1DE"
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            x: 8
                            text: Lang.tr("粘贴", "Paste")
                            color: "#2F6FDE"
                            font.pixelSize: 11
                        }
                    }
                }
            }
            PhrasePanel {
                id: docked
                visible: !chat.floating
                floating: false
                width: parent.width
            }
        }
        PhrasePanel {
            visible: chat.floating
            floating: true
            x: 22
            y: 76
            width: parent.width - 44
        }
    }

    component PhrasePanel: Rectangle {
        id: panel
        property bool floating: false
        height: 70
        color: "white"
        border.color: "#C9D1DE"
        radius: panel.floating ? 10 : 0
        Column {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 6
            Item {
                width: parent.width
                height: 16
                Label {
                    text: Lang.tr("栖词", "Quipstow")
                    font.weight: Font.DemiBold
                    font.pixelSize: 12
                    color: "#1C1B1F"
                }
                IconImage {
                    anchors.right: parent.right
                    source: Pal.icon(panel.floating ? "close" : "keyboard")
                    sourceSize.width: 14
                    sourceSize.height: 14
                    color: "#2F6FDE"
                }
            }
            Rectangle {
                width: parent.width
                height: 30
                radius: 6
                color: "#EEF2F8"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 8
                    spacing: 6
                    IconImage {
                        source: Pal.icon("image")
                        sourceSize.width: 16
                        sourceSize.height: 16
                        color: "#2F6FDE"
                    }
                    Label {
                        text: Lang.tr("产品资料", "Product details")
                        font.pixelSize: 11
                        color: "#1C1B1F"
                    }
                }
                StepNumber {
                    number: 1
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    component StepNumber: Rectangle {
        property int number: 1
        width: 20
        height: 20
        radius: 10
        color: "#2F6FDE"
        Label {
            anchors.centerIn: parent
            text: parent.number
            color: "white"
            font.pixelSize: 11
            font.weight: Font.Bold
        }
    }
}
