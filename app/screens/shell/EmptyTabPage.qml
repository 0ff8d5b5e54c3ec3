import QtQuick
import QuipstowStyle
import Quipstow

// A tab whose screen is not part of the program yet: its title over an empty page.
Item {
    id: page
    property int tabId
    property bool isActiveTab
    property AppFrame frame: null

    Label {
        objectName: "tabTitle-" + page.tabId
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        text: NavIcons.label(page.tabId)
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: Theme.onSurface
        elide: Text.ElideRight
    }
}
