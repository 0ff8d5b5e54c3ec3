import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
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
    readonly property string itemId: card.rowData?.itemId || ""
    readonly property bool expanded: card.rowData?.expanded === true
    readonly property bool inCloud: card.rowData?.inCloud === true
    readonly property bool fileHere: card.rowData?.onDevice === true
    readonly property bool downloading: card.rowData?.downloading === true
    readonly property FileActionRunner runner: card.rowState !== null && card.itemId !== ""
                                               ? card.rowState.runner(card.itemId) : null
    // What stands in place of the picture: "file", "broken" or "cloud"; "" for the picture itself.
    readonly property string glyph: card.rowState === null ? ""
        : !card.rowState.isImage ? "file"
        : card.inCloud && !card.fileHere ? "cloud"
        : thumb.status === RoundedImage.Error || thumb.path === "" ? "broken" : ""
    function activated() { if (card.rowState) card.rowState.tapItem(card.itemId) }

    objectName: "library-item-" + itemId
    width: parent ? parent.width : 0
    height: row.height + (actions.active ? actions.height + 4 : 0) + 16
    radius: 8
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    // Check box (batch mode), picture or glyph, name and subtitle, expand button; laid out with
    // anchors, and the parts shown only at times made only then, so that opening a long library
    // fills the list within a frame. The list gives the card to other items as it scrolls.
    Item {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        height: Math.max(drag.visible ? drag.height : 0, names.implicitHeight,
                         expand.visible ? expand.implicitHeight : 0, check.active ? check.height : 0)

        Loader {
            id: check
            active: card.batchMode
            visible: active
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: CardCheck {}
            onLoaded: item.owner = card
        }
        FileDragSource {
            id: drag
            objectName: "library-drag-" + card.itemId
            visible: !card.batchMode
            runner: card.runner
            anchors.left: check.active ? check.right : parent.left
            anchors.leftMargin: check.active ? 10 : 0
            anchors.verticalCenter: parent.verticalCenter
            width: 52
            height: 52
            Item {
                width: 52
                height: 52
                RoundedImage {
                    id: thumb
                    objectName: "library-thumb-" + card.itemId
                    anchors.fill: parent
                    visible: card.rowState !== null && card.rowState.isImage
                    path: visible && card.fileHere ? (card.rowData?.path || "") : ""
                    decodeWidth: 320
                    radius: 10
                }
                // In place of the picture: a file's glyph, a picture that cannot be shown, or a
                // cloud where a picture only in the cloud yet will be.
                Loader {
                    anchors.fill: parent
                    active: card.glyph !== ""
                    sourceComponent: CardGlyph {}
                    onLoaded: item.owner = card
                }
                Loader {
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: -4
                    active: card.inCloud || card.downloading
                    sourceComponent: CloudBadge {}
                    onLoaded: item.owner = card
                }
            }
        }
        Column {
            id: names
            anchors.left: drag.visible ? drag.right : check.active ? check.right : parent.left
            anchors.leftMargin: drag.visible || check.active ? 10 : 0
            anchors.right: expand.visible ? expand.left : parent.right
            anchors.rightMargin: expand.visible ? 10 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Label {
                objectName: "library-name-" + card.itemId
                width: parent.width
                text: card.rowData?.name || ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 14
            }
            Label {
                width: parent.width
                text: card.rowData?.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 11
                color: Theme.onSurfaceVariant
            }
        }
        ToolButton {
            id: expand
            objectName: "library-expand-" + card.itemId
            visible: !card.batchMode
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 40
            icon.source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
            ToolTip.visible: hovered
            ToolTip.text: card.expanded ? Lang.tr("收起", "Collapse") : Lang.tr("展开", "Expand")
            onClicked: if (card.rowState) card.rowState.toggleExpanded(card.itemId)
        }
    }
    Loader {
        id: actions
        anchors.left: row.left
        anchors.right: row.right
        anchors.top: row.bottom
        anchors.topMargin: 4
        active: card.expanded && !card.batchMode
        visible: active
        sourceComponent: CardActions {}
        onLoaded: item.owner = card
    }

    // The corner mark of an item with a cloud copy: a cloud with a tick when its file is here too,
    // an arrow down when the file is still only in the cloud, a spinner while it downloads.
    component CloudBadge: Rectangle {
        id: badge
        property LibraryCard owner: null
        readonly property string itemId: badge.owner ? badge.owner.itemId : ""
        readonly property bool inCloud: badge.owner !== null && badge.owner.inCloud
        readonly property bool fileHere: badge.owner !== null && badge.owner.fileHere
        readonly property bool downloading: badge.owner !== null && badge.owner.downloading
        readonly property color tint: badge.owner ? badge.owner.Material.primary : Material.primary
        color: badge.owner ? badge.owner.color : "transparent"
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
        Loader {
            anchors.centerIn: parent
            active: badge.downloading
            sourceComponent: BusyIndicator {
                width: 22
                height: 22
                padding: 2
                running: true
            }
        }
    }

    // The check box of batch mode.
    component CardCheck: CheckBox {
        id: box
        property LibraryCard owner: null
        objectName: box.owner ? "library-check-" + box.owner.itemId : ""
        checked: box.owner !== null && box.owner.rowData?.checked === true
        enabled: box.owner !== null && box.owner.rowState !== null && !box.owner.rowState.deleting
        onToggled: if (box.owner && box.owner.rowState) box.owner.rowState.toggleSelected(box.owner.itemId)
    }

    // The glyph in place of the picture (see glyph).
    component CardGlyph: Rectangle {
        id: glyphTile
        property LibraryCard owner: null
        readonly property string kind: glyphTile.owner ? glyphTile.owner.glyph : ""
        readonly property color fileColor: glyphTile.owner?.rowData?.iconColor || "grey"
        readonly property color tint: glyphTile.kind === "file" ? glyphTile.fileColor
            : glyphTile.kind === "cloud" && glyphTile.owner ? glyphTile.owner.Material.primary
            : Theme.onSurfaceVariant
        radius: 10
        color: glyphTile.kind === "file" ? Qt.alpha(glyphTile.fileColor, 0.12)
             : glyphTile.kind === "cloud" ? Qt.alpha(glyphTile.tint, 0.10) : Qt.rgba(0, 0, 0, 0.12)
        IconImage {
            anchors.centerIn: parent
            source: Pal.icon(glyphTile.kind === "file" ? (glyphTile.owner?.rowData?.icon || "file")
                             : glyphTile.kind === "cloud" ? "cloud-download" : "broken-image")
            sourceSize.width: glyphTile.kind === "broken" ? 24 : 26
            sourceSize.height: glyphTile.kind === "broken" ? 24 : 26
            color: glyphTile.tint
        }
    }

    // The file actions under an expanded card.
    component CardActions: FileActionBar {
        id: bar
        property LibraryCard owner: null
        objectName: bar.owner ? "library-actions-" + bar.owner.itemId : ""
        runner: bar.owner ? bar.owner.runner : null
        renameHandler: () => { if (bar.owner) bar.owner.rowState.renameItem(bar.owner.itemId) }
        moveHandler: () => { if (bar.owner) bar.owner.rowState.moveItem(bar.owner.itemId) }
        deleteHandler: () => { if (bar.owner) bar.owner.rowState.deleteItem(bar.owner.itemId) }
    }
}
