import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quipstow

// An alert dialog whose content scrolls and that tightens its spacing when little height is left
// above the on-screen keyboard.
Dialog {
    id: dialog
    property real compactThreshold: 330
    readonly property real keyboardInset: {
        const input = Qt.inputMethod
        return input.visible ? input.keyboardRectangle.height : 0
    }
    readonly property bool compact: Pal.isCompactDialog(parent ? parent.height : 600, keyboardInset, compactThreshold)
    default property alias bodyData: body.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: Math.min(parent ? parent.width - 32 : 360, 420)
    padding: compact ? 12 : 24
    topPadding: compact ? 8 : 20
    font.pixelSize: 14
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    header: Label {
        text: dialog.title
        visible: text.length > 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: dialog.compact ? 17 : 20
        font.weight: Font.Medium
        leftPadding: dialog.compact ? 12 : 24
        rightPadding: leftPadding
        topPadding: dialog.compact ? 12 : 24
    }

    contentItem: ScrollView {
        id: scroller
        clip: true
        implicitHeight: Math.min(body.implicitHeight, (dialog.parent ? dialog.parent.height : 600) * 0.6)
        contentWidth: availableWidth
        Column {
            id: body
            width: scroller.availableWidth
            spacing: dialog.compact ? 6 : 12
        }
    }
}
