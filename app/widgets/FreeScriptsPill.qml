import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The small "Free" label beside the entries of the free script catalog.
Rectangle {
    id: pill
    objectName: "free-scripts-pill"
    // Grows the label with a larger text (the Settings row's title scale).
    property real textScale: 1
    implicitWidth: label.implicitWidth + 16 * pill.textScale
    implicitHeight: label.implicitHeight + 4 * pill.textScale
    radius: 30
    color: Theme.primaryContainer.a > 0 ? Theme.primaryContainer : Theme.primary

    Label {
        id: label
        anchors.centerIn: parent
        text: Lang.tr("免费", "Free")
        textFormat: Text.PlainText
        font.pixelSize: 11 * pill.textScale
        color: Theme.onPrimaryContainer.a > 0 ? Theme.onPrimaryContainer : Theme.onPrimary
    }
}
