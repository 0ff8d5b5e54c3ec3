import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The phrase editor route: group, text and files of a new or an existing phrase.
Page {
    id: page
    objectName: "phrase-edit"
    required property PhraseEditScreenState editor
    readonly property real tileSide: Math.max(24, (width - 32 - 40 - 8) / 5)

    background: Rectangle { color: page.Material.backgroundColor }


    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 0
            ToolButton {
                id: backButton
                objectName: "edit-back"
                icon.source: Pal.icon("arrow-back")
                // The arrow points to where the route came from: right in a right-to-left layout.
                transform: Scale {
                    origin.x: backButton.width / 2
                    xScale: backButton.LayoutMirroring.enabled ? -1 : 1
                }
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.editor.leave()
            }
            Label {
                objectName: "edit-title"
                Layout.fillWidth: true
                text: page.editor.isNew ? Lang.tr("新增常用语", "New phrase") : Lang.tr("编辑常用语", "Edit phrase")
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "edit-delete"
                visible: !page.editor.isNew
                icon.source: Pal.icon("delete")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("删除", "Delete")
                Accessible.name: ToolTip.text
                onClicked: page.editor.deletePhrase()
            }
            Button {
                objectName: "edit-save"
                flat: true
                text: Lang.tr("保存", "Save")
                onClicked: page.editor.save()
            }
        }
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 0

        Label {
            text: Lang.tr("分组", "Group")
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
        ComboBox {
            id: groupPicker
            objectName: "edit-group"
            Layout.fillWidth: true
            model: page.editor.groups
            textRole: "label"
            valueRole: "groupId"
            currentIndex: page.editor.shownGroupIndex
            onActivated: index => page.editor.chooseGroup(currentValue)
            delegate: ItemDelegate {
                id: entry
                required property string groupId
                required property string label
                required property int index
                objectName: "edit-group-" + entry.groupId
                width: entry.ListView.view ? entry.ListView.view.width : 0
                highlighted: entry.ListView.isCurrentItem
                contentItem: Label {
                    text: entry.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
            contentItem: Label {
                leftPadding: 12
                rightPadding: groupPicker.indicator.width + 4
                text: groupPicker.displayText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
            }
        }

        Item { Layout.preferredHeight: 10 }

        // The text takes two thirds of the height left, the files the last third after 8 px.
        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property real textHeight: Math.max(0, (height - 8) * 2 / 3)

            ScrollView {
                id: textScroll
                width: parent.width
                height: body.textHeight
                // An outlined field: the frame takes the accent colour while the field has focus.
                background: Rectangle {
                    radius: 4
                    color: "transparent"
                    border.width: textField.activeFocus ? 2 : 1
                    border.color: textField.activeFocus ? page.Material.accentColor : Theme.outline
                }
                TextArea {
                    id: textField
                    objectName: "edit-text"
                    text: page.editor.text
                    placeholderText: Lang.tr("输入常用语内容", "Type the phrase")
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    selectByMouse: true
                    padding: 12
                    background: null
                    onTextChanged: page.editor.text = text
                    Component.onCompleted: if (page.editor.isNew) forceActiveFocus()
                }
            }

            ColumnLayout {
                id: section
                objectName: "edit-attachments"
                y: body.textHeight + 8
                width: parent.width
                // Below 48 px the section shows its top 48 px, clipped.
                height: Math.max(48, body.height - y)
                clip: true
                spacing: 0
                Label {
                    objectName: "edit-attachment-count"
                    text: Lang.tr("附件", "Attachments") + " " + page.editor.total + "/9"
                    font.weight: Font.Medium
                }
                ProgressBar {
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    visible: page.editor.busy
                    indeterminate: true
                }
                Item { Layout.preferredHeight: 8 }
                Flickable {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    contentHeight: tiles.height + 12
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Flow {
                        id: tiles
                        y: 6
                        x: page.LayoutMirroring.enabled ? 8 : 0
                        width: parent.width - 8
                        spacing: 10
                        Repeater {
                            model: page.editor.files
                            onItemAdded: (index, item) => {
                                item["side"] = Qt.binding(() => page.tileSide)
                                item["editor"] = page.editor
                            }
                            // One picture or attachment with its remove button.
                            delegate: Item {
                                id: tile
                                required property string name
                                required property string kind
                                required property string title
                                required property string path
                                required property real size
                                // Handed in when the tile is made.
                                property real side: 0
                                property PhraseEditScreenState editor: null
                                width: tile.side
                                height: tile.side

                                RoundedImage {
                                    anchors.fill: parent
                                    visible: tile.kind === "image"
                                    path: tile.kind === "image" ? tile.path : ""
                                    radius: 10
                                    decodeWidth: Math.ceil(tile.side * 2)
                                }
                                AttachmentTile {
                                    visible: tile.kind !== "image"
                                    title: tile.title
                                    video: tile.kind === "video"
                                    bytes: tile.size
                                    size: tile.side
                                }
                                AbstractButton {
                                    id: removeButton
                                    objectName: "remove-" + tile.name
                                    x: tile.LayoutMirroring.enabled ? -6 : parent.width - width + 6
                                    y: -6
                                    width: 22
                                    height: 22
                                    padding: 0
                                    focusPolicy: Qt.StrongFocus
                                    Accessible.name: Lang.tr("移除", "Remove")
                                    background: Rectangle {
                                        radius: 11
                                        color: Qt.rgba(0, 0, 0, 0.6)
                                        border.width: removeButton.visualFocus ? 2 : 0
                                        border.color: "white"
                                    }
                                    contentItem: Item {
                                        IconImage {
                                            anchors.centerIn: parent
                                            source: Pal.icon("close")
                                            sourceSize.width: 15
                                            sourceSize.height: 15
                                            color: "white"
                                        }
                                    }
                                    onClicked: {
                                        if (!tile.editor)
                                            return
                                        if (tile.kind === "image")
                                            tile.editor.removeImage(tile.name)
                                        else
                                            tile.editor.removeAttachment(tile.name)
                                    }
                                }
                            }
                        }
                        AbstractButton {
                            id: addTile
                            objectName: "edit-add"
                            visible: page.editor.total <= 8
                            enabled: !page.editor.busy
                            width: page.tileSide
                            height: page.tileSide
                            focusPolicy: Qt.StrongFocus
                            Accessible.name: Lang.tr("添加附件", "Add files")
                            onClicked: page.editor.openAddMenu()
                            background: Rectangle {
                                radius: 10
                                color: Qt.rgba(page.Material.accentColor.r, page.Material.accentColor.g,
                                               page.Material.accentColor.b, 0.12)
                                border.width: addTile.visualFocus ? 3 : 1.5
                                border.color: Qt.rgba(page.Material.accentColor.r, page.Material.accentColor.g,
                                                      page.Material.accentColor.b, addTile.visualFocus ? 1 : 0.5)
                                opacity: addTile.enabled ? 1 : 0.5
                            }
                            contentItem: Item {
                                IconImage {
                                    anchors.centerIn: parent
                                    source: Pal.icon("plus")
                                    sourceSize.width: 32
                                    sourceSize.height: 32
                                    color: page.Material.accentColor
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
