import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Window
import QuipstowStyle
import Quipstow

// The file dialog where no desktop portal runs, in a window of its own: a location field for a
// typed path, the places, the folder's entries (several chosen with Ctrl and Shift where the
// caller takes several), the file type, and the buttons. FileDialogState holds what it does.
Window {
    id: window
    objectName: "file-picker-window"

    // The FileDialogState shown.
    required property var dialog

    title: dialog.title
    width: 760
    height: 540
    minimumWidth: 480
    minimumHeight: 360
    color: Theme.pageBackground

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground
    Material.foreground: Theme.onSurface

    onClosing: dialog.cancel()

    // The list has the keyboard first; typing a character starts a path in the location field.
    function startTyping(text) {
        location.forceActiveFocus()
        location.text = text
    }

    Item {
        id: content
        anchors.fill: parent
        LayoutMirroring.enabled: Lang.rightToLeft
        LayoutMirroring.childrenInherit: true
        Keys.onEscapePressed: window.dialog.cancel()

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 16
            spacing: 10

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                RoundButton {
                    id: up
                    objectName: "file-dialog-up"
                    flat: true
                    enabled: !window.dialog.atTop
                    icon.source: Pal.icon("arrow-back")
                    icon.color: Theme.onSurface
                    rotation: 90
                    Accessible.name: Lang.tr("上一级文件夹", "Parent folder")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    ToolTip.text: Accessible.name
                    onClicked: window.dialog.goUp()
                }
                TextField {
                    id: location
                    objectName: "file-dialog-path"
                    Layout.fillWidth: true
                    selectByMouse: true
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    placeholderText: Lang.tr("输入文件夹或文件的路径，按回车前往",
                                             "Type a folder or file path and press Enter")
                    onAccepted: {
                        if (window.dialog.enterPath(text))
                            text = ""
                    }
                    Keys.onDownPressed: list.forceActiveFocus()
                }
            }

            Label {
                objectName: "file-dialog-folder"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: window.dialog.folder
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
                font.pixelSize: 13
            }
            Label {
                objectName: "file-dialog-error"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                visible: window.dialog.error !== ""
                text: window.dialog.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 0

                ListView {
                    id: places
                    objectName: "file-dialog-places"
                    // As wide as the longest place name, within bounds.
                    readonly property real widest: {
                        let w = 0
                        for (let i = 0; i < contentItem.children.length; ++i)
                            w = Math.max(w, contentItem.children[i].implicitWidth || 0)
                        return w
                    }
                    Layout.preferredWidth: Math.min(230, Math.max(150, widest))
                    Layout.fillHeight: true
                    clip: true
                    // For the rows (which reach the list through ListView.view).
                    readonly property var dialog: window.dialog
                    model: window.dialog.places
                    activeFocusOnTab: true
                    keyNavigationEnabled: true
                    delegate: ItemDelegate {
                        id: place
                        required property int index
                        required property string name
                        required property string path
                        readonly property var view: place.ListView.view
                        objectName: "place-" + index
                        width: place.view.width
                        text: name
                        highlighted: place.path === place.view.dialog.folder
                        icon.source: Pal.icon(index === 0 ? "folder-open" : "folder")
                        icon.color: highlighted ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                        focusPolicy: Qt.NoFocus
                        background: Rectangle {
                            radius: Theme.cardRadius
                            color: place.highlighted ? Theme.secondaryContainer
                                 : place.hovered ? Theme.surfaceContainerHigh : "transparent"
                            border.width: place.ListView.isCurrentItem && place.view.activeFocus ? 2 : 0
                            border.color: Theme.primary
                        }
                        contentItem: IconLabel {
                            spacing: 10
                            mirrored: place.mirrored
                            display: IconLabel.TextBesideIcon
                            alignment: Qt.AlignLeft | Qt.AlignVCenter
                            icon: place.icon
                            text: place.text
                            font: place.font
                            color: place.highlighted ? Theme.onSecondaryContainer : Theme.onSurface
                        }
                        onClicked: place.view.dialog.goToPlace(place.index)
                    }
                    Keys.onReturnPressed: window.dialog.goToPlace(currentIndex)
                    Keys.onEnterPressed: window.dialog.goToPlace(currentIndex)
                }

                Rectangle {
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    color: Theme.outlineVariant
                }

                ListView {
                    id: list
                    objectName: "file-dialog-list"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    focus: true
                    activeFocusOnTab: true
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    // For the rows (which reach the list through ListView.view).
                    readonly property var dialog: window.dialog
                    model: window.dialog.entries
                    ScrollBar.vertical: ScrollBar {}

                    Connections {
                        target: window.dialog
                        function onFolderChanged() { list.currentIndex = 0 }
                    }

                    // Moves the keyboard's row; the row is chosen as a click there would (Shift
                    // extends), except with Ctrl, which only moves.
                    function moveTo(row, modifiers) {
                        if (count === 0)
                            return
                        currentIndex = Math.max(0, Math.min(count - 1, row))
                        positionViewAtIndex(currentIndex, ListView.Contain)
                        if (!(modifiers & Qt.ControlModifier))
                            window.dialog.click(currentIndex, modifiers & Qt.ShiftModifier)
                    }
                    readonly property int pageRows: Math.max(1, Math.floor(height / 48) - 1)

                    Keys.onPressed: event => {
                        const mods = event.modifiers
                        if (event.key === Qt.Key_Down) {
                            moveTo(currentIndex + 1, mods)
                        } else if (event.key === Qt.Key_Up && (mods & Qt.AltModifier)) {
                            window.dialog.goUp()
                        } else if (event.key === Qt.Key_Up) {
                            moveTo(currentIndex - 1, mods)
                        } else if (event.key === Qt.Key_PageDown) {
                            moveTo(currentIndex + pageRows, mods)
                        } else if (event.key === Qt.Key_PageUp) {
                            moveTo(currentIndex - pageRows, mods)
                        } else if (event.key === Qt.Key_Home) {
                            moveTo(0, mods)
                        } else if (event.key === Qt.Key_End) {
                            moveTo(count - 1, mods)
                        } else if (event.key === Qt.Key_Space) {
                            window.dialog.click(currentIndex, Qt.ControlModifier)
                        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            window.dialog.activate(currentIndex)
                        } else if (event.key === Qt.Key_Backspace) {
                            window.dialog.goUp()
                        } else if (event.key === Qt.Key_A && (mods & Qt.ControlModifier)) {
                            window.dialog.selectAll()
                        } else if (event.key === Qt.Key_L && (mods & Qt.ControlModifier)) {
                            location.forceActiveFocus()
                            location.selectAll()
                        } else if (event.text.length > 0 && event.text.charCodeAt(0) >= 32
                                   && !(mods & (Qt.ControlModifier | Qt.AltModifier))) {
                            window.startTyping(event.text)
                        } else {
                            return
                        }
                        event.accepted = true
                    }

                    delegate: Rectangle {
                        id: row
                        required property int index
                        required property string name
                        required property bool isFolder
                        required property string detail
                        required property bool selected
                        readonly property var view: row.ListView.view
                        objectName: "file-row-" + name
                        width: row.view.width
                        height: 48
                        radius: Theme.cardRadius
                        color: selected ? Theme.secondaryContainer
                             : hover.hovered ? Theme.surfaceContainerHigh : "transparent"
                        border.width: row.ListView.isCurrentItem && row.view.activeFocus ? 2 : 0
                        border.color: Theme.primary

                        HoverHandler { id: hover }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: mouse => {
                                row.view.forceActiveFocus()
                                row.view.currentIndex = row.index
                                row.view.dialog.click(row.index, mouse.modifiers)
                            }
                            onDoubleClicked: row.view.dialog.activate(row.index)
                        }

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 12
                            IconImage {
                                source: Pal.icon(row.isFolder ? "folder" : "file")
                                sourceSize.width: 22
                                sourceSize.height: 22
                                color: row.selected ? Theme.onSecondaryContainer
                                     : row.isFolder ? Theme.primary : Theme.onSurfaceVariant
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.name
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                horizontalAlignment: Text.AlignLeft
                                color: row.selected ? Theme.onSecondaryContainer : Theme.onSurface
                            }
                            Label {
                                text: row.detail
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: row.selected ? Theme.onSecondaryContainer : Theme.onSurfaceVariant
                            }
                        }
                    }

                    Label {
                        objectName: "file-dialog-empty"
                        anchors.centerIn: parent
                        width: parent.width - 32
                        visible: list.count === 0 && window.dialog.error === ""
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                        text: Lang.tr("这里没有可选的文件", "Nothing to choose here")
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                visible: window.dialog.saving
                spacing: 12
                Label {
                    text: Lang.tr("名称", "Name")
                    color: Theme.onSurface
                }
                TextField {
                    objectName: "file-dialog-name"
                    Layout.fillWidth: true
                    selectByMouse: true
                    text: window.dialog.fileName
                    onTextEdited: window.dialog.fileName = text
                    onAccepted: window.dialog.accept()
                }
            }

            Rectangle {
                objectName: "file-dialog-replace-bar"
                Layout.fillWidth: true
                visible: window.dialog.replacing !== ""
                implicitHeight: replaceRow.implicitHeight + 16
                radius: Theme.cardRadius
                color: Theme.errorContainer
                RowLayout {
                    id: replaceRow
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.onErrorContainer
                        text: Lang.tr("“{P0}”已存在，要替换吗？", "\"{P0}\" already exists. Replace it?")
                                  .replace("{P0}", window.dialog.replacing.split("/").pop())
                    }
                    Button {
                        objectName: "file-dialog-keep"
                        flat: true
                        text: Lang.tr("取消", "Cancel")
                        onClicked: window.dialog.confirmReplace(false)
                    }
                    Button {
                        objectName: "file-dialog-replace"
                        highlighted: true
                        text: Lang.tr("替换", "Replace")
                        onClicked: window.dialog.confirmReplace(true)
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ComboBox {
                    objectName: "file-dialog-filter"
                    visible: window.dialog.filterLabels.length > 0
                    Layout.maximumWidth: 320
                    implicitContentWidthPolicy: ComboBox.WidestText
                    model: window.dialog.filterLabels
                    currentIndex: window.dialog.filterIndex
                    onActivated: index => window.dialog.filterIndex = index
                    Accessible.name: Lang.tr("文件类型", "File type")
                }
                Label {
                    objectName: "file-dialog-hint"
                    Layout.fillWidth: true
                    visible: window.dialog.several
                    // A long language takes a second line rather than losing the end.
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                    text: window.dialog.selectedCount > 1
                          ? Lang.tr("已选择 {P0} 个", "{P0} selected")
                                .replace("{P0}", Number(window.dialog.selectedCount).toLocaleString(Qt.locale(), "f", 0))
                          : Lang.tr("按住 Ctrl 或 Shift 可选多个", "Hold Ctrl or Shift to choose several")
                }
                Item {
                    Layout.fillWidth: !window.dialog.several
                }
                Button {
                    objectName: "file-dialog-cancel"
                    flat: true
                    text: Lang.tr("取消", "Cancel")
                    onClicked: window.dialog.cancel()
                }
                Button {
                    objectName: "file-dialog-accept"
                    highlighted: true
                    enabled: window.dialog.canAccept
                    text: window.dialog.acceptLabel
                    onClicked: window.dialog.accept()
                }
            }
        }
    }
}
