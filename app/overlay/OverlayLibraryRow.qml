import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow
import QuipstowOverlay

// One library item of the floating panel: its picture or file icon, its name and size. A tap
// copies it; open, the links Copy, Share and (once it is known where files are saved) Save. The
// list hands it the row's roles (rowData) and the floating window's state (rowState).
Rectangle {
    id: item
    property var rowData: ({})
    property int rowIndex: -1
    property OverlayHomeState rowState: null
    readonly property string itemId: item.rowData?.itemId || ""
    readonly property bool expanded: item.rowData?.expanded === true
    readonly property bool image: item.rowState !== null && item.rowState.mode === 1
    readonly property var iconColor: item.rowData?.iconColor || "grey"
    readonly property OverlayFileActions files: item.expanded && item.rowState ? item.rowState.itemFileActions(item.itemId) : null
    readonly property bool dark: item.Material.theme === Material.Dark
    function activated() { if (item.rowState) item.rowState.copyItem(item.itemId) }

    objectName: "overlay-item-" + item.itemId
    width: parent ? parent.width : 0
    height: itemColumn.implicitHeight + 12
    radius: 10
    color: Pal.cardColor(item.dark)
    border.width: item.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)
    onFilesChanged: if (item.files) item.files.askSaveTarget()

    ColumnLayout {
        id: itemColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 8
        anchors.topMargin: 6
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignTop
                RoundedImage {
                    id: thumb
                    anchors.fill: parent
                    visible: item.image
                    path: item.image ? (item.rowData?.path || "") : ""
                    decodeWidth: 200
                    radius: 8
                }
                Rectangle {
                    anchors.fill: parent
                    visible: item.image && (thumb.status === RoundedImage.Error || thumb.path === "")
                    radius: 8
                    color: Qt.rgba(0, 0, 0, 0.08)
                    IconImage {
                        anchors.centerIn: parent
                        source: Pal.icon("broken-image")
                        sourceSize.width: 22
                        sourceSize.height: 22
                        color: item.Material.hintTextColor
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !item.image
                    radius: 8
                    color: Qt.alpha(item.iconColor, 0.12)
                    IconImage {
                        anchors.centerIn: parent
                        source: Pal.icon(item.rowData?.icon || "file")
                        sourceSize.width: 24
                        sourceSize.height: 24
                        color: item.iconColor
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: item.rowData?.name || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: item.expanded ? 100000 : 4
                    elide: Text.ElideRight
                    font.pixelSize: 15
                }
                Label {
                    text: item.rowData?.sizeText || ""
                    font.pixelSize: 11
                    color: Theme.outline
                }
            }
            ToolButton {
                objectName: "overlay-item-expand-" + item.itemId
                Layout.alignment: Qt.AlignTop
                implicitWidth: 40
                implicitHeight: 40
                padding: 0
                icon.source: Pal.icon(item.expanded ? "expand-less" : "expand-more")
                Accessible.name: item.expanded ? Lang.tr("收起", "Collapse") : Lang.tr("展开", "Expand")
                ToolTip.visible: hovered
                ToolTip.text: Accessible.name
                onClicked: if (item.rowState) item.rowState.toggleItem(item.itemId)
            }
        }
        Flow {
            Layout.fillWidth: true
            Layout.bottomMargin: 2
            visible: item.expanded
            spacing: 4
            TextLink {
                objectName: "overlay-item-copy-" + item.itemId
                text: Lang.tr("复制", "Copy")
                onClicked: if (item.rowState) item.rowState.copyItem(item.itemId)
            }
            TextLink {
                objectName: "overlay-item-share-" + item.itemId
                text: Lang.tr("分享", "Share")
                onClicked: if (item.rowState) item.rowState.shareItem(item.itemId)
            }
            TextLink {
                objectName: "overlay-item-save-" + item.itemId
                visible: item.files !== null && item.files.saveTargetKnown
                text: Lang.tr("保存", "Save")
                tip: Lang.tr("保存到相册或下载", "Save to Photos or Downloads")
                onClicked: if (item.rowState) item.rowState.saveItem(item.itemId)
            }
        }
    }

    // A text action: a link in the action colour with its tooltip.
    component TextLink: AbstractButton {
        id: link
        property string tip: link.text
        leftPadding: 10
        rightPadding: 10
        topPadding: 7
        bottomPadding: 7
        background: null
        Accessible.name: link.text
        ToolTip.visible: hovered
        ToolTip.text: link.tip
        contentItem: Label {
            text: link.text
            color: "#2F6FDE"
            font.pixelSize: 15
        }
    }
}
