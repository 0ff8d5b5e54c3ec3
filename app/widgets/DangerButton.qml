import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The filled button of an action that ends something (clear, delete): the error colour with its
// own text colour. Return or Enter press it like a click.
Button {
    id: button
    highlighted: true
    Material.background: Theme.error
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()
    contentItem: Label {
        text: button.text
        font: button.font
        color: Theme.onError
        opacity: button.enabled ? 1 : 0.6
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
