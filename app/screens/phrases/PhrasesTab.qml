import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// Tab 0: the group tree, search, and the phrases of the selected group as tiles.
Page {
    id: page
    objectName: "phrases-tab"
    property QtObject shellState: null
    property bool isActiveTab: true
    readonly property bool narrow: tab.isNarrow(width)
    readonly property bool dark: Material.theme === Material.Dark
    readonly property real expandButtonWidth: 40

    background: Rectangle { color: page.Material.backgroundColor }

    function tr(zh, en) { return Lang.tr(zh, en) }

    PhrasesTabState {
        id: tab
        objectName: "phrases-state"
    }
    onWidthChanged: tab.anchorRect = Qt.rect(0, 0, width, height)
    onHeightChanged: tab.anchorRect = Qt.rect(0, 0, width, height)

    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: page.tr("栖词", "Quipstow")
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            BatchActions {
                selection: tab.selection
                busy: tab.deleting
                onStartRequested: tab.startBatch()
            }
            ToolButton {
                objectName: "pin-button"
                icon.source: Pal.icon(tab.pinned ? "pin-filled" : "pin")
                checked: tab.pinned
                ToolTip.visible: hovered
                ToolTip.text: tab.pinned ? page.tr("取消始终置顶", "Unpin from top") : page.tr("始终置顶", "Always on top")
                Accessible.name: ToolTip.text
                onClicked: tab.togglePinned()
            }
        }
    }

    footer: BatchDeleteBar {
        visible: tab.batchMode
        count: tab.selection.selectedCount
        deleteEnabled: !tab.deleting
        onDeleteRequested: tab.deleteSelected()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: search
                objectName: "search-field"
                Layout.fillWidth: true
                enabled: !tab.batchMode
                placeholderText: page.tr("搜索常用语", "Search phrases")
                leftPadding: 36
                selectByMouse: true
                onTextChanged: tab.query = text
                IconImage {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    source: Pal.icon("search")
                    sourceSize: Qt.size(20, 20)
                    color: page.Material.hintTextColor
                }
            }
            RoundButton {
                objectName: "new-phrase"
                highlighted: true
                icon.source: Pal.icon("plus")
                enabled: !tab.batchMode && tab.selectedGroupId !== ""
                ToolTip.visible: hovered
                ToolTip.text: page.tr("新增常用语", "New phrase")
                Accessible.name: ToolTip.text
                onClicked: tab.requestNewPhrase()
            }
        }

        Label {
            objectName: "phrase-count"
            text: tab.countText
            font.pixelSize: 12
            color: page.Material.hintTextColor
        }

        Button {
            id: dropDown
            objectName: "group-dropdown"
            visible: page.narrow
            enabled: !tab.batchMode
            flat: true
            Layout.fillWidth: true
            ToolTip.visible: hovered
            ToolTip.text: page.tr("选择分组", "Choose group")
            contentItem: RowLayout {
                IconImage {
                    source: Pal.icon("folder")
                    sourceSize: Qt.size(18, 18)
                    color: page.Material.foreground
                }
                Label {
                    Layout.fillWidth: true
                    text: tab.selectedGroupLabel !== "" ? tab.selectedGroupLabel : page.tr("选择分组", "Choose group")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                IconImage {
                    source: Pal.icon("arrow-drop-down")
                    sourceSize: Qt.size(18, 18)
                    color: page.Material.foreground
                }
            }
            onClicked: groupMenu.popup(dropDown, 0, dropDown.height)
            Menu {
                id: groupMenu
                objectName: "group-menu"
                Repeater {
                    model: groupMenu.visible ? tab.visibleGroups : []
                    MenuItem {
                        required property var modelData
                        objectName: "group-menu-" + modelData.id
                        text: modelData.label
                        onTriggered: tab.chooseMenuEntry(modelData.id)
                    }
                }
                MenuItem {
                    objectName: "group-menu-add"
                    text: page.tr("+ 分组", "+ Group")
                    onTriggered: tab.chooseMenuEntry("__add")
                }
                MenuItem {
                    objectName: "group-menu-manage"
                    text: page.tr("管理分组", "Manage groups")
                    onTriggered: tab.chooseMenuEntry("__manage")
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Rectangle {
                objectName: "group-sidebar"
                visible: !page.narrow
                Layout.preferredWidth: 92
                Layout.fillHeight: true
                Layout.bottomMargin: 8
                radius: 8
                color: Pal.sideBoxColor(page.dark)
                clip: true
                Flickable {
                    anchors.fill: parent
                    enabled: !tab.batchMode
                    contentHeight: Math.max(sideColumn.implicitHeight, height + 1)
                    boundsBehavior: Flickable.DragOverBounds
                    ColumnLayout {
                        id: sideColumn
                        width: parent.width
                        height: Math.max(implicitHeight, parent.height)
                        spacing: 0
                        Repeater {
                            model: tab.visibleGroups
                            ColumnLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 0
                                GroupSidebarItem {
                                    objectName: "group-" + modelData.id
                                    Layout.fillWidth: true
                                    label: modelData.name
                                    depth: modelData.depth
                                    selected: modelData.selected
                                    expanded: modelData.expanded === null ? undefined : modelData.expanded
                                    onTapped: tab.tapGroup(modelData.id)
                                    onLongPressed: tab.requestRenameGroup(modelData.id)
                                }
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 1
                                    color: Pal.sideLineColor(page.dark)
                                    opacity: 0.6
                                }
                            }
                        }
                        Item { Layout.fillHeight: true }
                        GroupSidebarItem {
                            objectName: "group-add"
                            Layout.fillWidth: true
                            label: page.tr("+ 分组", "+ Group")
                            onTapped: tab.requestAddGroup()
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            Layout.rightMargin: 8
                            Layout.preferredHeight: 1
                            color: Pal.sideLineColor(page.dark)
                        }
                        GroupSidebarItem {
                            objectName: "group-manage"
                            Layout.fillWidth: true
                            label: page.tr("管理分组", "Manage groups")
                            onTapped: tab.requestManageGroups()
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                ScrollView {
                    anchors.fill: parent
                    visible: tab.listState === "emptyLibrary"
                    contentWidth: availableWidth
                    Column {
                        objectName: "empty-library"
                        width: parent.width
                        topPadding: 48
                        spacing: 12
                        EmptyHint {
                            anchors.horizontalCenter: parent.horizontalCenter
                            icon: "chat"
                            text: page.tr("还没有常用语，从免费话术库挑选一些吧", "No phrases yet. Choose some from Free Scripts.")
                        }
                        Button {
                            objectName: "free-scripts"
                            anchors.horizontalCenter: parent.horizontalCenter
                            flat: true
                            text: page.tr("免费话术库", "Free Scripts")
                            onClicked: tab.freeScriptsRequested()
                        }
                    }
                }
                EmptyHint {
                    objectName: "empty-hint"
                    anchors.centerIn: parent
                    visible: ["noGroup", "emptyGroup", "noMatch"].indexOf(tab.listState) >= 0
                    icon: tab.listState === "noGroup" ? "folder-open" : tab.listState === "noMatch" ? "search-off" : "chat"
                    text: tab.listState === "noGroup"
                          ? page.tr("先在左边点“+ 分组”，建一个分组", "Tap \"+ Group\" on the left to create a group first")
                          : tab.listState === "noMatch"
                            ? page.tr("没有匹配的常用语", "No matching phrases")
                            : page.tr("这个分组还没有常用语，点右上角“+”新增", "No phrases in this group yet. Tap \"+\" at the top right to add one")
                }
                ReorderableList {
                    id: list
                    objectName: "phrase-list"
                    anchors.fill: parent
                    visible: tab.listState === "plain" || tab.listState === "reorder"
                    reorderEnabled: tab.listState === "reorder"
                    sourceModel: visible ? tab.shownPhrases : []
                    rowDelegate: tileComponent
                    onMoved: (from, to) => tab.reorderPhrase(from, to)
                    footer: Item { height: 8 }
                }
            }
        }
    }

    Component {
        id: tileComponent
        Rectangle {
            id: card
            property var rowData: ({})
            property int rowIndex: -1
            readonly property string phraseId: rowData.id || ""
            readonly property bool expanded: rowData.expanded === true
            readonly property bool hasImages: rowData.images !== undefined && rowData.images.length > 0
            readonly property bool hasGroupLine: (rowData.groupLabel || "") !== ""
            readonly property bool centred: !tab.batchMode && !expanded && !hasGroupLine && !hasImages
                                            && oneLine.advanceWidth <= Math.max(0, width - 24 - page.expandButtonWidth)
            function activated() { tab.tapPhrase(phraseId) }

            objectName: "phrase-" + phraseId
            width: parent ? parent.width : 0
            height: Math.max(row.implicitHeight, centred ? oneLine.height + 12 : 0) + 16
            radius: 8
            color: Pal.cardColor(page.dark)
            border.width: page.dark ? 0 : 1
            border.color: Qt.rgba(0, 0, 0, 0.06)

            TextMetrics {
                id: oneLine
                font: text.font
                text: rowData.flat || ""
            }

            RowLayout {
                id: row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: card.centred ? undefined : parent.top
                anchors.verticalCenter: card.centred ? parent.verticalCenter : undefined
                anchors.margins: 8
                anchors.leftMargin: 12
                spacing: 4

                CheckBox {
                    objectName: "check-" + card.phraseId
                    visible: tab.batchMode
                    checked: rowData.checked === true
                    enabled: !tab.deleting
                    Layout.alignment: Qt.AlignTop
                    onToggled: tab.toggleSelected(card.phraseId)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: card.centred ? Qt.AlignVCenter : Qt.AlignTop
                    Layout.topMargin: card.centred ? 0 : 4
                    spacing: 6
                    Label {
                        id: text
                        objectName: "phrase-text-" + card.phraseId
                        Layout.fillWidth: true
                        text: card.expanded ? (rowData.content || "") : (rowData.flat || "")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: card.expanded ? 100000 : 4
                        elide: Text.ElideRight
                        font.pixelSize: 14
                    }
                    Label {
                        visible: card.hasGroupLine
                        Layout.fillWidth: true
                        text: rowData.groupLabel || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: page.Material.hintTextColor
                    }
                    PhraseThumbnails {
                        visible: card.hasImages
                        Layout.fillWidth: true
                        images: rowData.images || []
                        pathFor: function(name) { return tab.picturePath(name) }
                        size: 28
                        interactive: !tab.batchMode
                        menuEnabled: !tab.batchMode
                        runnerFor: tab.batchMode ? null : function(name) { return tab.imageRunner(name) }
                        onTapped: (name) => tab.copyImage(name)
                        onMenuRequested: (name, pos) => tab.showImageMenu(name, pos.x, pos.y)
                    }
                    Flow {
                        visible: card.expanded && !tab.batchMode
                        Layout.fillWidth: true
                        spacing: 12
                        Repeater {
                            model: [
                                { key: "copy", label: page.tr("复制", "Copy") },
                                { key: "edit", label: page.tr("编辑", "Edit") },
                                { key: "move", label: page.tr("移动", "Move") },
                                { key: "delete", label: page.tr("删除", "Delete") }
                            ]
                            Label {
                                required property var modelData
                                objectName: "action-" + modelData.key + "-" + card.phraseId
                                text: modelData.label
                                color: modelData.key === "delete" ? page.Material.color(Material.Red) : page.Material.accent
                                font.pixelSize: 13
                                padding: 4
                                TapHandler {
                                    onTapped: {
                                        if (modelData.key === "copy") tab.copyPhrase(card.phraseId)
                                        else if (modelData.key === "edit") tab.requestEditPhrase(card.phraseId)
                                        else if (modelData.key === "move") tab.requestMovePhrase(card.phraseId)
                                        else tab.requestDeletePhrase(card.phraseId)
                                    }
                                }
                            }
                        }
                    }
                }
                ToolButton {
                    objectName: "expand-" + card.phraseId
                    visible: !tab.batchMode
                    Layout.alignment: card.centred ? Qt.AlignVCenter : Qt.AlignTop
                    implicitWidth: page.expandButtonWidth
                    implicitHeight: card.centred ? Math.max(40, oneLine.height + 12) : 40
                    icon.source: Pal.icon(card.expanded ? "expand-less" : "expand-more")
                    ToolTip.visible: hovered
                    ToolTip.text: card.expanded ? page.tr("收起", "Collapse") : page.tr("展开", "Expand")
                    onClicked: tab.toggleExpanded(card.phraseId)
                }
            }
        }
    }
}
