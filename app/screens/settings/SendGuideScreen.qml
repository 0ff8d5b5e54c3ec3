import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// "Sending options": how a phrase with pictures gets into a chat on iPhone and on Android; each
// drawing opens enlarged.
SettingsPage {
    id: page
    objectName: "send-guide-page"
    property HelpGuidesState guide: null

    barTitle: page.guide ? page.guide.sendGuideTitle : ""

    Repeater {
        model: [{ label: "iPhone", android: false }, { label: "Android", android: true }]
        onItemAdded: (index, item) => item["guide"] = page.guide
        delegate: ColumnLayout {
            id: entry
            required property var modelData
            property HelpGuidesState guide: null
            spacing: 8
            Layout.fillWidth: true
            Label {
                text: entry.modelData.label
                font.pixelSize: 18
                font.weight: Font.Medium
                Layout.topMargin: 16
            }
            ItemDelegate {
                id: picture
                objectName: "send-guide-" + entry.modelData.label.toLowerCase()
                padding: 0
                Layout.fillWidth: true
                Accessible.role: Accessible.Button
                Accessible.name: entry.modelData.label
                // A Tab stop with the focus ring; Return or Space enlarges it.
                focusPolicy: Qt.StrongFocus
                onClicked: if (entry.guide) entry.guide.openSendingDrawing(entry.modelData.label, entry.modelData.android)
                background: Item {}
                contentItem: SendingGuideIllustration {
                    android: entry.modelData.android
                }
            }
        }
    }
}
