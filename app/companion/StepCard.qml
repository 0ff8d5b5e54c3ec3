import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow
import QuipstowCompanion

// One numbered step of the setup guide: the number (a check mark once done), the title with its
// status label, the explanation, the hint, an optional note and the step's button.
Pane {
    id: card
    required property int number
    required property string title
    required property string body
    required property string hint
    required property bool done
    required property bool showsStatus
    required property string note
    required property string actionLabel
    property SetupGuideScreenState guide: null

    // The title's and the label's widths plus 2 within the inner width less the number's 46.
    readonly property bool statusBeside: titleText.implicitWidth + statusText.implicitWidth + 2
                                         <= card.availableWidth - 46

    objectName: "setup-step-" + card.number
    padding: 16
    readonly property bool dark: card.Material.theme === Material.Dark
    background: Rectangle {
        radius: 12
        color: Pal.cardColor(card.dark)
        border.width: card.dark ? 0 : 1
        border.color: Qt.rgba(0, 0, 0, 0.06)
    }

    ColumnLayout {
        width: card.availableWidth
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                Layout.alignment: Qt.AlignTop
                width: 26
                height: 26
                radius: 13
                color: card.done ? "#2E7D32" : Theme.primary
                Label {
                    anchors.centerIn: parent
                    visible: !card.done
                    text: card.number
                    color: Theme.onPrimary
                    font.pixelSize: 13
                }
                IconImage {
                    anchors.centerIn: parent
                    visible: card.done
                    source: Pal.icon("check")
                    sourceSize.width: 16
                    sourceSize.height: 16
                    color: "white"
                }
            }
            // The status label follows the title on its line when both fit, else sits below it.
            Item {
                Layout.fillWidth: true
                implicitHeight: card.showsStatus && !card.statusBeside
                                ? titleText.height + 2 + statusText.height : titleText.height
                Label {
                    id: titleText
                    anchors.left: parent.left
                    anchors.top: parent.top
                    width: Math.min(implicitWidth, parent.width)
                    text: card.title
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Label {
                    id: statusText
                    objectName: "setup-unknown"
                    visible: card.showsStatus
                    anchors.left: card.statusBeside ? titleText.right : parent.left
                    anchors.leftMargin: card.statusBeside ? 2 : 0
                    anchors.top: card.statusBeside ? titleText.top : titleText.bottom
                    anchors.topMargin: card.statusBeside ? titleText.baselineOffset - baselineOffset : 2
                    text: Lang.tr("未知", "Unknown")
                    font.pixelSize: 13
                    opacity: 0.6
                }
            }
        }
        Label {
            Layout.fillWidth: true
            text: card.body
            wrapMode: Text.Wrap
            lineHeight: 1.5
        }
        Label {
            Layout.fillWidth: true
            text: card.hint
            wrapMode: Text.Wrap
            lineHeight: 1.5
            font.pixelSize: 13
            opacity: 0.6
        }
        Label {
            objectName: "setup-note"
            Layout.fillWidth: true
            visible: card.note !== ""
            text: card.note
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.6
        }
        Button {
            objectName: "setup-action-" + card.number
            Layout.alignment: Qt.AlignRight
            visible: card.actionLabel !== ""
            text: card.actionLabel
            Material.background: Theme.secondaryContainer
            Material.foreground: Theme.onSecondaryContainer
            onClicked: if (card.guide) card.guide.runAction(card.number)
        }
    }
}
