import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import Quipstow

// One phrase of the Phrases tab's list: its text (four lines, or all of it when expanded), its
// group on search results, its pictures, and when expanded its actions. The list hands it the
// row's roles (rowData), its index and the tab's state (rowState), and gives it to another row
// when it scrolls out of sight or the search changes: everything it shows follows rowData. The
// parts shown only at times (check box, attachments, pictures, actions) are made only then, and
// it is laid out with anchors and bindings, so that a new search fills the list within a frame.
Rectangle {
    id: card
    property var rowData: ({})
    property int rowIndex: -1
    property PhrasesTabState rowState: null
    // The pointer is over the card, or presses it (the list reports both).
    property bool hovered: false
    property bool pressed: false
    readonly property bool batchMode: card.rowState !== null && card.rowState.batchMode
    readonly property bool dark: card.Material.theme === Material.Dark
    readonly property real expandButtonWidth: 40
    readonly property string phraseId: card.rowData?.phraseId || ""
    readonly property bool expanded: card.rowData?.expanded === true
    readonly property bool hasImages: (card.rowData?.images?.length ?? 0) > 0
    readonly property bool hasGroupLine: (card.rowData?.groupLabel || "") !== ""
    readonly property bool hasAttachments: (card.rowData?.attachments?.length ?? 0) > 0
    // The text is left out only for a phrase of attachments alone.
    readonly property bool showsText: (card.rowData?.content || "") !== "" || !card.hasAttachments
    // A collapsed text alone that fits on one line beside the expand button: the row is centred.
    // The text is laid out in the width left beside the button, so one line is exactly that.
    readonly property bool centred: !card.batchMode && !card.expanded && !card.hasGroupLine && !card.hasImages
                                    && !card.hasAttachments && text.lineCount <= 1
    // Parts made once stay made while the tile is given other rows: rows with and without them
    // come and go as the list scrolls and the search changes.
    property bool keepsAttachments: false
    property bool keepsPictures: false
    function activated() { if (card.rowState) card.rowState.tapPhrase(card.phraseId) }

    objectName: "phrase-" + phraseId
    width: parent ? parent.width : 0
    // Heights follow the text's laid-out height: asking a text for its implicit size would have
    // it laid out again, whole and unwrapped, on every row it is given.
    height: (card.centred ? Math.max(card.expandButtonWidth, text.height + 12)
                          : Math.max(column.height + 4, expand.visible ? expand.height : 0,
                                     check.active ? check.height : 0)) + 16
    radius: 8
    color: Pal.cardColor(card.dark)
    border.width: card.dark ? 0 : 1
    border.color: Qt.rgba(0, 0, 0, 0.06)

    // Hover and press feedback: a veil in the text colour over the card.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: card.Material.foreground
        opacity: card.pressed ? 0.1 : card.hovered ? 0.05 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 90 } }
    }

    Loader {
        id: check
        active: card.batchMode
        visible: active
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.top: parent.top
        anchors.topMargin: 8
        sourceComponent: TileCheck {}
        onLoaded: item.tile = card
    }

    // The parts shown, one under the other 6 pixels apart, placed by bindings rather than by a
    // Column: a column places its items only in the next polish, so a tile just handed its row
    // would report the height of an empty one to the list, which then makes more tiles than fit.
    Item {
        id: column
        // Where the next part starts after each part: past it and the gap when it is shown.
        readonly property real afterText: column.below(0, card.showsText, text.height)
        readonly property real afterAttachments: column.below(column.afterText, card.hasAttachments, attachments.height)
        readonly property real afterGroupLine: column.below(column.afterAttachments, card.hasGroupLine, groupLine.height)
        readonly property real afterThumbnails: column.below(column.afterGroupLine, card.hasImages, thumbnails.height)
        readonly property real afterActions: column.below(column.afterThumbnails, actions.active, actions.height)
        function below(top: real, shown: bool, partHeight: real): real {
            return shown && partHeight > 0 ? top + partHeight + 6 : top
        }
        anchors.left: check.active ? check.right : parent.left
        anchors.leftMargin: check.active ? 4 : 12
        anchors.right: expand.visible ? expand.left : parent.right
        anchors.rightMargin: expand.visible ? 4 : 8
        y: card.centred ? (card.height - column.height) / 2 : 12
        height: Math.max(0, column.afterActions - 6)

        Label {
            id: text
            objectName: "phrase-text-" + card.phraseId
            width: parent.width
            visible: card.showsText
            text: card.expanded ? (card.rowData?.content || "") : (card.rowData?.flat || "")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: card.expanded ? 100000 : 4
            elide: Text.ElideRight
            font.pixelSize: 14
        }
        Loader {
            id: attachments
            y: column.afterText
            width: parent.width
            active: card.hasAttachments || card.keepsAttachments
            visible: card.hasAttachments
            sourceComponent: TileAttachments {}
            onLoaded: {
                item.tile = card
                card.keepsAttachments = true
            }
        }
        Label {
            id: groupLine
            y: column.afterAttachments
            width: parent.width
            visible: card.hasGroupLine
            text: card.rowData?.groupLabel || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.onSurfaceVariant
        }
        Loader {
            id: thumbnails
            y: column.afterGroupLine
            width: parent.width
            active: card.hasImages || card.keepsPictures
            visible: card.hasImages
            sourceComponent: TilePictures {}
            onLoaded: {
                item.tile = card
                card.keepsPictures = true
            }
        }
        Loader {
            id: actions
            y: column.afterThumbnails
            width: parent.width
            active: card.expanded && !card.batchMode
            visible: active
            sourceComponent: TileActions {}
            onLoaded: item.tile = card
        }
    }

    ToolButton {
        id: expand
        objectName: "expand-" + card.phraseId
        visible: !card.batchMode
        anchors.right: parent.right
        anchors.rightMargin: 8
        y: card.centred ? (card.height - height) / 2 : 8
        implicitWidth: card.expandButtonWidth
        implicitHeight: card.centred ? Math.max(40, text.height + 12) : 40
        icon.source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
        ToolTip.visible: hovered
        ToolTip.text: card.expanded ? Lang.tr("收起", "Collapse") : Lang.tr("展开", "Expand")
        onClicked: if (card.rowState) card.rowState.toggleExpanded(card.phraseId)
    }

    // Ticks the phrase in batch mode.
    component TileCheck: CheckBox {
        id: box
        property PhraseTile tile: null
        objectName: box.tile ? "check-" + box.tile.phraseId : ""
        checked: box.tile !== null && box.tile.rowData?.checked === true
        enabled: box.tile !== null && box.tile.rowState !== null && !box.tile.rowState.deleting
        onToggled: if (box.tile && box.tile.rowState) box.tile.rowState.toggleSelected(box.tile.phraseId)
    }

    // The attachments' titles after a paper clip.
    component TileAttachments: Item {
        id: files
        property PhraseTile tile: null
        implicitHeight: Math.max(clip.height, names.implicitHeight)
        IconImage {
            id: clip
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            source: Pal.icon("paperclip")
            sourceSize.width: 16
            sourceSize.height: 16
            color: Theme.onSurfaceVariant
        }
        Label {
            id: names
            objectName: files.tile ? "phrase-attachments-" + files.tile.phraseId : ""
            anchors.left: clip.right
            anchors.leftMargin: 4
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            // Beside the clip, also right to left.
            horizontalAlignment: Text.AlignLeft
            text: files.tile && files.tile.hasAttachments ? files.tile.rowData?.attachments.join(", ") : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }
    }

    // The phrase's pictures: a tap copies one, a menu offers the send actions, a drag takes it out.
    component TilePictures: PhraseThumbnails {
        id: pictures
        property PhraseTile tile: null
        readonly property PhrasesTabState tab: pictures.tile ? pictures.tile.rowState : null
        images: pictures.tile ? (pictures.tile.rowData?.images || []) : []
        paths: pictures.tile ? (pictures.tile.rowData?.imagePaths || []) : []
        size: 28
        interactive: pictures.tab !== null && !pictures.tab.batchMode
        menuEnabled: pictures.tab !== null && !pictures.tab.batchMode
        runnerFor: pictures.tab === null || pictures.tab.batchMode ? null : function(name) { return pictures.tab.imageRunner(name) }
        onTapped: (name) => { if (pictures.tab) pictures.tab.copyImage(name) }
        onMenuRequested: (name, pos) => { if (pictures.tab) pictures.tab.showImageMenu(name, pos.x, pos.y) }
    }

    // Copy, edit, move and delete, under an expanded tile.
    component TileActions: Flow {
        id: actionRow
        property PhraseTile tile: null
        spacing: 12
        KeyNav.group: true
        Repeater {
            // Made once the tile is known.
            model: actionRow.tile === null ? [] : [
                { key: "copy", label: Lang.tr("复制", "Copy") },
                { key: "edit", label: Lang.tr("编辑", "Edit") },
                { key: "move", label: Lang.tr("移动", "Move") },
                { key: "delete", label: Lang.tr("删除", "Delete") }
            ]
            delegate: TileAction {}
            onItemAdded: (index, item) => item["tile"] = actionRow.tile
        }
    }

    // A button of its own: it takes the press, so the tile under it never sees the click as a tap
    // of its own (which would copy or send the phrase as well).
    component TileAction: AbstractButton {
        id: action
        required property var modelData
        property PhraseTile tile: null
        readonly property color tint: action.modelData.key === "delete" ? action.Material.color(Material.Red) : action.Material.accent
        objectName: action.tile ? "action-" + action.modelData.key + "-" + action.tile.phraseId : ""
        text: action.modelData.label
        font.pixelSize: 13
        padding: 4
        hoverEnabled: true
        Accessible.name: action.text
        contentItem: Label {
            text: action.text
            font: action.font
            color: action.tint
        }
        background: Rectangle {
            radius: 4
            color: action.pressed ? Qt.rgba(action.tint.r, action.tint.g, action.tint.b, 0.16)
                 : action.hovered ? Qt.rgba(action.tint.r, action.tint.g, action.tint.b, 0.08) : "transparent"
        }
        FocusRing {
            shown: action.visualFocus
            outset: 0
            cornerRadius: 4
        }
        onClicked: {
            const tab = action.tile ? action.tile.rowState : null
            if (!tab)
                return
            const id = action.tile.phraseId
            if (action.modelData.key === "copy") tab.copyPhrase(id)
            else if (action.modelData.key === "edit") tab.requestEditPhrase(id)
            else if (action.modelData.key === "move") tab.movePhrase(id)
            else tab.deletePhrase(id)
        }
    }
}
