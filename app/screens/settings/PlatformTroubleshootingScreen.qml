import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The known problems of one platform; each card opens to its numbered steps.
SettingsPage {
    id: page
    objectName: "platform-troubleshooting-page"
    property TroubleshootingScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.screen ? page.screen.title : ""

    Repeater {
        model: page.screen ? page.screen.entries : null
        delegate: ColumnLayout {
            id: card
            required property string entryId
            required property string title
            required property var steps
            property bool expanded: false
            spacing: 0
            Layout.fillWidth: true
            Item { implicitHeight: 12 }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: cardColumn.implicitHeight
                radius: 20
                color: SettingsColors.box
                clip: true
                ColumnLayout {
                    id: cardColumn
                    width: parent.width
                    spacing: 0
                    ItemDelegate {
                        id: header
                        objectName: "trouble-card-" + card.entryId
                        Layout.fillWidth: true
                        leftPadding: 16
                        rightPadding: 12
                        Accessible.name: card.title
                        Accessible.role: Accessible.Button
                        // A Tab stop with the focus ring; Return or Space opens or closes it.
                        focusPolicy: Qt.StrongFocus
                        onClicked: card.expanded = !card.expanded
                        background: Rectangle {
                            color: header.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05) : "transparent"
                            radius: 20
                        }
                        contentItem: RowLayout {
                            spacing: 12
                            Label {
                                text: card.title
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                Layout.fillWidth: true
                            }
                            IconImage {
                                source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
                                sourceSize.width: 22
                                sourceSize.height: 22
                                color: SettingsColors.secondary
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: "trouble-steps-" + card.entryId
                        visible: card.expanded
                        spacing: 8
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.bottomMargin: 14
                        Repeater {
                            model: card.steps
                            delegate: RowLayout {
                                id: stepRow
                                required property string modelData
                                required property int index
                                spacing: 0
                                Layout.fillWidth: true
                                Label {
                                    // One left-to-right run: "1." in a right-to-left line too, never ".1".
                                    text: (Lang.rightToLeft ? "\u2066" + (stepRow.index + 1) + ".\u2069" : (stepRow.index + 1) + ".") + " "
                                    font.pixelSize: 14
                                    Layout.alignment: Qt.AlignTop
                                }
                                Label {
                                    text: stepRow.modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 14
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignLeft
                                    Layout.fillWidth: true
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    TroubleContactCard {
        onClicked: page.screen.contactUs()
    }
}
