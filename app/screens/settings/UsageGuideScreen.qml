import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// "How to use": per platform its ways of use as small cards (tap to enlarge); the phones also
// show how a phrase with a picture is sent.
SettingsPage {
    id: page
    objectName: "usage-guide-page"
    property HelpGuidesState guide: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("使用说明", "How to use")

    Repeater {
        model: page.guide ? page.guide.platforms : null
        onItemAdded: (index, item) => item["guide"] = page.guide
        delegate: ColumnLayout {
            id: platform
            property HelpGuidesState guide: null
            required property string platformId
            required property string icon
            required property string name
            required property int number
            required property int illustration
            required property int index
            spacing: 10
            Layout.fillWidth: true
            RowLayout {
                spacing: 8
                Layout.topMargin: 18
                IconImage {
                    source: Pal.icon(platform.icon)
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: Theme.primary
                }
                Label {
                    objectName: "usage-platform-" + platform.platformId
                    // The number and its dot stay one left-to-right run, so that a right-to-left line
                    // starts with "1." and not ".1".
                    text: (Lang.rightToLeft ? "\u2066" + platform.number + ".\u2069" : platform.number + ".") + " " + platform.name
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                }
            }
            SendingGuideIllustration {
                objectName: "usage-sending-guide-" + platform.index
                visible: platform.illustration > 0
                android: platform.illustration === 2
                Layout.fillWidth: true
            }
            Flow {
                spacing: 12
                Layout.fillWidth: true
                Repeater {
                    model: platform.guide ? platform.guide.methodsOf(platform.platformId) : null
                    onItemAdded: (index, item) => {
                        item["guide"] = platform.guide
                        item["platformId"] = platform.platformId
                    }
                    delegate: ItemDelegate {
                        id: thumb
                        required property string methodId
                        required property string name
                        property HelpGuidesState guide: null
                        property string platformId
                        objectName: "usage-thumb-" + thumb.platformId + "-" + thumb.methodId
                        width: 150
                        padding: 0
                        // A Tab stop with the focus ring; Return or Space enlarges it.
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: thumb.guide ? thumb.guide.cardTitle(thumb.platformId, thumb.methodId) : ""
                        onClicked: if (thumb.guide) thumb.guide.openCard(thumb.platformId, thumb.methodId)
                        background: Item {}
                        contentItem: ColumnLayout {
                            spacing: 4
                            Rectangle {
                                Layout.preferredWidth: 150
                                Layout.preferredHeight: 190
                                radius: 12
                                color: Theme.surface
                                border.width: 1
                                border.color: SettingsColors.divider
                                clip: true
                                GuideCard {
                                    guide: thumb.guide
                                    platformId: thumb.platformId
                                    methodId: thumb.methodId
                                    transformOrigin: Item.TopLeft
                                    scale: 150 / 340
                                    enabled: false
                                }
                            }
                            Label {
                                text: thumb.name
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                text: Lang.tr("点一下放大", "Tap to enlarge")
                                font.pixelSize: 12
                                color: SettingsColors.secondary
                                horizontalAlignment: Text.AlignHCenter
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
