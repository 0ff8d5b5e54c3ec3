import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The bottom bar of batch mode with its one delete button.
Pane {
    id: bar
    property int count: 0
    property bool deleteEnabled: true
    signal deleteRequested()
    Material.elevation: 4
    padding: 8

    Button {
        objectName: "batch-delete"
        anchors.horizontalCenter: parent.horizontalCenter
        highlighted: true
        Material.accent: Material.color(Material.Red)
        enabled: bar.count > 0 && bar.deleteEnabled
        icon.source: Pal.icon("delete")
        text: Lang.tr("删除（{P0}）", "Delete ({P0})").replace("{P0}", bar.count)
        onClicked: bar.deleteRequested()
    }
}
