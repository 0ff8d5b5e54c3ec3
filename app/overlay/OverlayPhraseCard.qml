import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow
import QuipstowOverlay

// One phrase of the floating panel: its text (four lines, flattened, or all of it when open), its
// group while searching, its pictures, and the actions when open. A tap copies it. The list hands
// it the row's roles (rowData) and the floating window's state (rowState).
Rectangle {
    id: card
    property var rowData: ({})
    property int rowIndex: -1
    property OverlayHomeState rowState: null
    readonly property string phraseId: card.rowData?.phraseId || ""
    readonly property bool expanded: card.rowData?.expanded === true
    readonly property var images: card.rowData?.images || []
    readonly property bool searching: card.rowState !== null && card.rowState.searching
    readonly property bool confirming: card.expanded && card.rowState !== null
                                       && card.rowState.confirmDeleteId === card.phraseId
    // A closed card of one line without pictures: its expand key sits in the line's middle.
    readonly property bool oneLine: !card.expanded && !card.searching && card.images.length === 0 && body.lineCount <= 1
    readonly property bool dark: card.Material.theme === Material.Dark
    function activated() { if (card.rowState) card.rowState.copyPhrase(card.phraseId) }

    objectName: "overlay-phrase-" + card.phraseId
    width: parent ? parent.width : 0
    height: cardColumn.implicitHeight + 12
    radius: 10
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    ColumnLayout {
        id: cardColumn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.topMargin: 6
        spacing: 4
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: card.oneLine ? Qt.AlignVCenter : Qt.AlignTop
                spacing: 2
                Label {
                    id: body
                    objectName: "overlay-phrase-text-" + card.phraseId
                    Layout.fillWidth: true
                    topPadding: 4
                    bottomPadding: 4
                    text: card.expanded ? (card.rowData?.content || "") : (card.rowData?.flat || "")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: card.expanded ? 100000 : 4
                    elide: Text.ElideRight
                    font.pixelSize: 15
                }
                Label {
                    Layout.fillWidth: true
                    visible: card.searching
                    text: card.rowData?.groupLabel || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.outline
                }
            }
            ToolButton {
                objectName: "overlay-phrase-expand-" + card.phraseId
                Layout.alignment: card.oneLine ? Qt.AlignVCenter : Qt.AlignTop
                implicitWidth: 40
                implicitHeight: 40
                padding: 0
                icon.source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
                Accessible.name: card.expanded ? Lang.tr("收起", "Collapse") : Lang.tr("展开", "Expand")
                ToolTip.visible: hovered
                ToolTip.text: Accessible.name
                onClicked: if (card.rowState) card.rowState.togglePhrase(card.phraseId)
            }
        }
        PhraseThumbnails {
            Layout.fillWidth: true
            Layout.rightMargin: 12
            images: card.images
            paths: card.rowData?.imagePaths || []
            size: 26
            onTapped: name => { if (card.rowState) card.rowState.copyImage(name) }
        }
        ExpandActionRow {
            Layout.fillWidth: true
            visible: card.expanded
            alignEnd: card.confirming
            actions: card.confirming
                ? [{ label: Lang.tr("取消", "Cancel"), key: "overlay-cancel-" + card.phraseId, color: Theme.outline },
                   { label: Lang.tr("确认删除", "Confirm delete"), key: "overlay-confirm-delete-" + card.phraseId, color: "#E5484D" }]
                : [{ label: Lang.tr("复制", "Copy"), key: "overlay-copy-" + card.phraseId },
                   { label: Lang.tr("分享", "Share"), key: "overlay-share-" + card.phraseId },
                   { label: Lang.tr("编辑", "Edit"), key: "overlay-edit-" + card.phraseId },
                   { label: Lang.tr("删除", "Delete"), key: "overlay-delete-" + card.phraseId, color: "#E5484D" }]
            onTriggered: key => {
                const home = card.rowState
                if (!home)
                    return
                if (key.startsWith("overlay-cancel-"))
                    home.cancelDelete()
                else if (key.startsWith("overlay-confirm-delete-"))
                    home.confirmDelete(card.phraseId)
                else if (key.startsWith("overlay-copy-"))
                    home.copyPhrase(card.phraseId)
                else if (key.startsWith("overlay-share-"))
                    home.sharePhrase(card.phraseId)
                else if (key.startsWith("overlay-edit-"))
                    home.editPhrase(card.phraseId)
                else
                    home.askDelete(card.phraseId)
            }
        }
    }
}
