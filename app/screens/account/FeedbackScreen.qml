import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Feedback: a message to the makers, and the earlier messages with the replies.
SettingsPage {
    id: page
    objectName: "feedback-page"
    property FeedbackScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("意见反馈", "Feedback")
    Component.onCompleted: messageArea.forceActiveFocus()

    Label {
        Layout.fillWidth: true
        Layout.topMargin: 16
        wrapMode: Text.Wrap
        color: Theme.onSurfaceVariant
        text: page.tr("用得不顺手、想要新功能、发现了问题，都可以告诉我们。我们的回复会显示在这个页面下面。",
                      "Tell us what is hard to use, what you wish it could do, or what went wrong. Our replies show up below on this page.")
    }
    Label {
        Layout.topMargin: 12
        font.weight: Font.Medium
        text: page.tr("你的意见", "Your feedback")
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        readonly property real lineHeight: messageArea.font.pixelSize * 1.45
        Layout.preferredHeight: Math.min(Math.max(messageArea.contentHeight, lineHeight * 6), lineHeight * 12)
                                + messageArea.topPadding + messageArea.bottomPadding
        radius: Theme.cardRadius
        color: Theme.cardColor
        border.width: messageArea.activeFocus ? Theme.focusedBorderWidth : 1
        border.color: messageArea.activeFocus ? Theme.primary : Theme.onSurfaceVariant
        ScrollView {
            anchors.fill: parent
            TextArea {
                id: messageArea
                objectName: "feedback-message"
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                background: null
                Accessible.name: page.tr("你的意见", "Your feedback")
                text: page.screen ? page.screen.message : ""
                onTextChanged: {
                    if (!page.screen || text === page.screen.message)
                        return
                    page.screen.message = text
                    if (text !== page.screen.message) {
                        // Past the limit: the field keeps what the page kept.
                        const at = Math.min(cursorPosition, page.screen.message.length)
                        text = page.screen.message
                        cursorPosition = at
                    }
                }
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: submitButton
            }
        }
    }
    Label {
        objectName: "feedback-counter"
        Layout.alignment: Qt.AlignRight
        font.pixelSize: 12
        color: Theme.onSurfaceVariant
        text: (page.screen ? page.screen.message.length : 0) + " / " + (page.screen ? page.screen.maxLength : 0)
    }
    Label {
        objectName: "feedback-error"
        visible: text.length > 0
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        text: page.screen ? page.screen.error : ""
    }
    Button {
        id: submitButton
        objectName: "feedback-submit"
        Layout.fillWidth: true
        Layout.topMargin: 8
        highlighted: true
        enabled: page.screen !== null && !page.screen.busy
        text: page.screen !== null && page.screen.busy ? "" : page.tr("提交", "Submit")
        Accessible.name: page.tr("提交", "Submit")
        onClicked: page.screen.submit()
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            running: page.screen !== null && page.screen.busy
            visible: running
        }
    }
    Label {
        visible: history.count > 0
        Layout.topMargin: 24
        Layout.bottomMargin: 8
        font.pixelSize: 16
        font.weight: Font.DemiBold
        text: page.tr("我提交过的", "My feedback")
    }
    Repeater {
        id: history
        model: page.screen ? page.screen.history : null
        delegate: Rectangle {
            id: card
            required property int index
            required property string message
            required property string date
            required property string reply
            required property bool hasReply
            objectName: "feedback-item-" + index
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            implicitHeight: cardColumn.implicitHeight + 24
            radius: Theme.cardRadius
            color: Theme.cardColor
            ColumnLayout {
                id: cardColumn
                x: 12
                y: 12
                width: card.width - 24
                spacing: 6
                Label {
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                    text: card.date
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: card.message
                }
                Rectangle {
                    objectName: "feedback-reply-" + card.index
                    visible: card.hasReply
                    Layout.fillWidth: true
                    implicitHeight: replyColumn.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                    ColumnLayout {
                        id: replyColumn
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 4
                        Label {
                            font.weight: Font.DemiBold
                            text: Lang.tr("我们的回复", "Our reply")
                        }
                        Label {
                            objectName: "feedback-reply-text-" + card.index
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: card.reply
                        }
                    }
                }
            }
        }
    }
}
