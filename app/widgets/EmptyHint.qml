import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// A centred column with a large muted icon above a centred text.
Column {
    id: hint
    property string icon
    property string text
    spacing: 12
    width: parent ? Math.min(parent.width - 32, 360) : 300

    IconImage {
        anchors.horizontalCenter: parent.horizontalCenter
        source: hint.icon ? Pal.icon(hint.icon) : ""
        sourceSize.width: 56
        sourceSize.height: 56
        color: Theme.onSurfaceVariant
    }
    Label {
        width: parent.width
        text: hint.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onSurfaceVariant
    }
}
