import QtQuick
import QtQuick.Controls.Material

Rectangle {
    id: root
    objectName: "root"
    anchors.fill: parent
    Material.theme: Material.System
    color: Material.backgroundColor
}
