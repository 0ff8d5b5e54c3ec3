import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// One item of a library as a card: its picture or file glyph (pressing and moving it drags the
// file out), its name and "group · size · date", the expand button and, when expanded, the file
// actions. The list hands it the row's roles (rowData), its index and the screen's state.
Rectangle {
    id: card
    property var rowData: ({})
    property int rowIndex: -1
    property LibraryScreenState rowState: null
    readonly property bool batchMode: card.rowState !== null && card.rowState.batchMode
    readonly property bool dark: card.Material.theme === Material.Dark
    readonly property string itemId: card.rowData.itemId || ""
    readonly property bool expanded: card.rowData.expanded === true
    readonly property bool inCloud: card.rowData.inCloud === true
    readonly property bool fileHere: card.rowData.onDevice === true
    readonly property bool downloading: card.rowData.downloading === true
    readonly property FileActionRunner runner: card.rowState !== null && card.itemId !== ""
                                               ? card.rowState.runner(card.itemId) : null
    function activated() { if (card.rowState) card.rowState.tapItem(card.itemId) }

    objectName: "library-item-" + itemId
    width: parent ? parent.width : 0
    height: column.implicitHeight + 16
    radius: 8
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            CheckBox {
                objectName: "library-check-" + card.itemId
                visible: card.batchMode
                checked: card.rowData.checked === true
                enabled: card.rowState !== null && !card.rowState.deleting
                onToggled: if (card.rowState) card.rowState.toggleSelected(card.itemId)
            }
            FileDragSource {
                objectName: "library-drag-" + card.itemId
                visible: !card.batchMode
                runner: card.runner
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Item {
                    width: 52
                    height: 52
                    RoundedImage {
                        id: thumb
                        objectName: "library-thumb-" + card.itemId
                        anchors.fill: parent
                        visible: card.rowState !== null && card.rowState.isImage
                        path: visible && card.fileHere ? (card.rowData.path || "") : ""
                        decodeWidth: 320
                        radius: 10
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: thumb.visible && (thumb.status === RoundedImage.Error || thumb.path === "")
                                 && !(card.inCloud && !card.fileHere)
                        radius: 10
                        color: Qt.rgba(0, 0, 0, 0.12)
                        IconImage {
                            anchors.centerIn: parent
                            source: Pal.icon("broken-image")
                            sourceSize.width: 24
                            sourceSize.height: 24
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: card.rowState !== null && !card.rowState.isImage
                        radius: 10
                        color: Qt.alpha(card.rowData.iconColor || "grey", 0.12)
                        IconImage {
                            anchors.centerIn: parent
                            source: Pal.icon(card.rowData.icon || "file")
                            sourceSize.width: 26
                            sourceSize.height: 26
                            color: card.rowData.iconColor || "grey"
                        }
                    }
                    // A picture that is only in the cloud yet: a cloud where it will be.
                    Rectangle {
                        anchors.fill: parent
                        visible: thumb.visible && card.inCloud && !card.fileHere
                        radius: 10
                        color: Qt.alpha(card.Material.primary, 0.10)
                        IconImage {
                            anchors.centerIn: parent
                            source: Pal.icon("cloud-download")
                            sourceSize.width: 26
                            sourceSize.height: 26
                            color: card.Material.primary
                        }
                    }
                    CloudBadge {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: -4
                        itemId: card.itemId
                        inCloud: card.inCloud
                        fileHere: card.fileHere
                        downloading: card.downloading
                        color: card.color
                        tint: card.Material.primary
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "library-name-" + card.itemId
                    Layout.fillWidth: true
                    text: card.rowData.name || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                }
                Label {
                    Layout.fillWidth: true
                    text: card.rowData.subtitle || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: Theme.onSurfaceVariant
                }
            }
            ToolButton {
                objectName: "library-expand-" + card.itemId
                visible: !card.batchMode
                implicitWidth: 40
                icon.source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
                ToolTip.visible: hovered
                ToolTip.text: card.expanded ? Lang.tr("收起", "Collapse") : Lang.tr("展开", "Expand")
                onClicked: if (card.rowState) card.rowState.toggleExpanded(card.itemId)
            }
        }
        Loader {
            id: actions
            active: card.expanded && !card.batchMode
            visible: active
            Layout.fillWidth: true
            sourceComponent: CardActions {}
        }
    }
    Binding {
        target: actions.item
        property: "owner"
        value: card
        when: actions.item !== null
    }

    // The corner mark of an item with a cloud copy: a cloud with a tick when its file is here too,
    // an arrow down when the file is still only in the cloud, a spinner while it downloads.
    component CloudBadge: Rectangle {
        id: badge
        property string itemId: ""
        property bool inCloud: false
        property bool fileHere: false
        property bool downloading: false
        property color tint: Material.primary
        readonly property bool cloudOnly: !badge.fileHere
        readonly property string label: badge.cloudOnly
            ? Lang.tr("在云端，尚未下载到本机", "In the cloud, not on this device yet")
            : Lang.tr("已同步到云端", "In the cloud")
        objectName: badge.downloading ? "library-downloading-" + badge.itemId
                                      : (badge.cloudOnly ? "library-cloud-only-" : "library-cloud-") + badge.itemId
        visible: badge.inCloud || badge.downloading
        width: 20
        height: 20
        radius: 10
        Accessible.role: Accessible.Indicator
        Accessible.name: badge.label
        ToolTip.visible: badgeHover.hovered
        ToolTip.text: badge.label
        HoverHandler { id: badgeHover }
        IconImage {
            anchors.centerIn: parent
            visible: !badge.downloading
            source: Pal.icon(badge.cloudOnly ? "cloud-download" : "cloud-done")
            sourceSize.width: 15
            sourceSize.height: 15
            color: badge.tint
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: 22
            height: 22
            padding: 2
            running: badge.downloading
            visible: running
        }
    }

    // The file actions under an expanded card.
    component CardActions: FileActionBar {
        id: bar
        property LibraryCard owner: null
        objectName: bar.owner ? "library-actions-" + bar.owner.itemId : ""
        runner: bar.owner ? bar.owner.runner : null
        renameHandler: () => { if (bar.owner) bar.owner.rowState.requestRename(bar.owner.itemId) }
        moveHandler: () => { if (bar.owner) bar.owner.rowState.requestMove(bar.owner.itemId) }
        deleteHandler: () => { if (bar.owner) bar.owner.rowState.requestDelete(bar.owner.itemId) }
    }
}
