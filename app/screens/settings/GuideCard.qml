import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// One way of use drawn as a card: the platform and the method, then the numbered steps.
Rectangle {
    id: card
    property HelpGuidesState guide: null
    property string platformId
    property string methodId

    width: 340
    implicitHeight: column.implicitHeight + 28
    height: implicitHeight
    radius: 16
    color: Theme.surface

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 8
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            IconImage {
                source: card.guide && card.platformId.length > 0 ? Pal.icon(card.guide.platformIcon(card.platformId)) : ""
                sourceSize.width: 22
                sourceSize.height: 22
                color: Theme.primary
            }
            Label {
                text: card.guide ? card.guide.cardTitle(card.platformId, card.methodId) : ""
                textFormat: Text.PlainText
                font.pixelSize: 17
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
        Repeater {
            model: card.guide ? card.guide.stepsOf(card.platformId, card.methodId) : null
            delegate: Rectangle {
                id: stepBox
                required property int number
                required property string icon
                required property string text
                Layout.fillWidth: true
                implicitHeight: stepRow.implicitHeight + 16
                radius: 10
                color: Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.45)
                RowLayout {
                    id: stepRow
                    x: 8
                    y: 8
                    width: parent.width - 16
                    spacing: 10
                    Rectangle {
                        width: 26
                        height: 26
                        radius: 13
                        color: Theme.primary
                        Label {
                            anchors.centerIn: parent
                            text: stepBox.number
                            color: Theme.onPrimary
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                    }
                    Label {
                        text: stepBox.text
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        Layout.fillWidth: true
                    }
                    IconImage {
                        source: Pal.icon(stepBox.icon)
                        sourceSize.width: 26
                        sourceSize.height: 26
                        color: Theme.primary
                    }
                }
            }
        }
    }
}
