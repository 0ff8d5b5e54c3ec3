import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quipstow

// The popup of our share chooser. All behaviour is in the chooser object (ShareChooser in C++):
// this view shows its actions and forwards the choice; closing it in any other way dismisses.
Item {
    id: root
    objectName: "share-chooser"
    required property ShareChooserState chooser
    anchors.fill: parent
    z: 1000

    Popup {
        id: popup
        objectName: "share-chooser-popup"
        parent: root
        anchors.centerIn: parent
        width: Math.min(360, root.width - 32)
        modal: true
        focus: true
        padding: 16
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        visible: root.chooser ? root.chooser.open : false
        onClosed: if (root.chooser && root.chooser.open) root.chooser.dismiss()

        background: Rectangle {
            radius: 12
            color: popup.Material.dialogColor
        }

        contentItem: ColumnLayout {
            spacing: 4
            Label {
                text: root.chooser ? root.chooser.title : ""
                font.pixelSize: 18
                font.weight: Font.DemiBold
                Layout.fillWidth: true
            }
            Label {
                text: root.chooser ? Array.from(root.chooser.fileNames).join("\n") : ""
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 4
                visible: text.length > 0
                opacity: 0.7
                Layout.fillWidth: true
                Layout.bottomMargin: 8
            }
            Repeater {
                model: root.chooser ? root.chooser.actions : []
                delegate: ActionRow {}
                onItemAdded: (index, item) => item["chooser"] = root.chooser
            }
            Button {
                objectName: "share-cancel"
                text: root.chooser ? root.chooser.cancelLabel : ""
                flat: true
                Layout.alignment: Qt.AlignRight
                onClicked: root.chooser.dismiss()
            }
        }
    }

    // One action of the chooser; the chooser is handed in when the row is made.
    component ActionRow: ItemDelegate {
        id: row
        required property var modelData
        property ShareChooserState chooser: null
        objectName: "share-action-" + modelData.id
        text: modelData.label
        icon.source: Pal.icon(modelData.icon)
        Layout.fillWidth: true
        onClicked: if (row.chooser) row.chooser.choose(row.modelData.id)
    }
}
