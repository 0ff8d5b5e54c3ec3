import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQml.Models
import Quipstow

// Tab 0: the group tree, search, and the phrases of the selected group as tiles.
Page {
    id: page
    objectName: "phrases-tab"
    required property PhrasesTabState tab
    property MainShellState shellState: null
    property bool isActiveTab: true
    // The list's first rows have been drawn.
    property bool listDrawn: false
    // Not while the page has no size yet: its first layout is then the one it keeps, not one with
    // the sidebar hidden that is laid out again (every tile's text with it) once the size comes.
    readonly property bool narrow: page.width > 0 && page.tab.isNarrow(page.width)
    readonly property bool dark: Material.theme === Material.Dark

    background: Rectangle { color: page.Material.backgroundColor }

    function tr(zh, en) { return Lang.tr(zh, en) }

    // The page's size reaches the state only once the state is there: the loader sizes the page
    // before it hands the state in.
    Binding {
        target: page.tab
        property: "anchorRect"
        value: Qt.rect(0, 0, page.width, page.height)
        when: page.tab !== null
    }

    Connections {
        target: page.listDrawn || !list.visible || list.count === 0 ? null : page.Window.window
        function onFrameSwapped() { page.listDrawn = true }
    }

    Connections {
        target: page.shellState
        function onSearchRequested() {
            if (page.isActiveTab) {
                search.forceActiveFocus(Qt.ShortcutFocusReason)
                search.selectAll()
            }
        }
    }

    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            spacing: 0
            Label {
                objectName: "phrases-title"
                Layout.fillWidth: true
                // At the leading edge, right in a right-to-left layout, whatever script the name has.
                horizontalAlignment: Text.AlignLeft
                text: page.tr("栖词", "Quipstow")
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            BatchActions {
                selection: page.tab.selection
                busy: page.tab.deleting
                onStartRequested: page.tab.startBatch()
            }
            ToolButton {
                objectName: "pin-button"
                icon.source: Pal.icon(page.tab.pinned ? "pin-filled" : "pin")
                checked: page.tab.pinned
                ToolTip.visible: hovered
                ToolTip.text: page.tab.pinned ? page.tr("取消始终置顶", "Unpin from top") : page.tr("始终置顶", "Always on top")
                Accessible.name: ToolTip.text
                onClicked: page.tab.togglePinned()
            }
        }
    }

    // The parts shown only at times (batch mode's bar, the narrow window's group menu, the hints of
    // an empty library or list) are made when first shown, not with the page.
    footer: Loader {
        active: page.tab.batchMode
        visible: active
        sourceComponent: BatchBar {}
        onLoaded: item.tab = page.tab
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SearchField {
                id: search
                objectName: "search-field"
                Layout.fillWidth: true
                enabled: !page.tab.batchMode
                placeholderText: page.tr("搜索常用语", "Search phrases")
                onTextChanged: page.tab.query = text
            }
            RoundButton {
                objectName: "new-phrase"
                highlighted: true
                icon.source: Pal.icon("plus")
                enabled: !page.tab.batchMode && page.tab.selectedGroupId !== ""
                ToolTip.visible: hovered
                ToolTip.text: page.tr("新增常用语", "New phrase")
                Accessible.name: ToolTip.text
                onClicked: page.tab.requestNewPhrase()
            }
        }

        Label {
            objectName: "phrase-count"
            text: page.tab.countText
            font.pixelSize: 12
            color: Theme.onSurfaceVariant
        }

        Loader {
            Layout.fillWidth: true
            active: page.narrow
            visible: active
            sourceComponent: GroupDropDown {}
            onLoaded: item.tab = page.tab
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
                // A list, not a column of every group: only the rows in sight (and the selected
                // one, where the Tab key enters) are made, whatever the number of groups.
                ListView {
                    id: sideList
                    anchors.fill: parent
                    enabled: !page.tab.batchMode
                    boundsBehavior: Flickable.DragOverBounds
                    keyNavigationEnabled: false
                    highlightFollowsCurrentItem: false
                    currentIndex: page.tab.groups.selectedRow
                    KeyNav.group: true
                    // What the rows act on.
                    property PhrasesTabState tab: page.tab
                    model: page.tab.groups
                    delegate: SidebarGroup {}
                    // Home and End reach the first group and the last button, made or not.
                    function endKey(event) {
                        if (event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
                            return
                        if (event.key === Qt.Key_Home && sideList.count > 0) {
                            sideList.positionViewAtBeginning()
                            sideList.itemAtIndex(0).row.forceActiveFocus(Qt.TabFocusReason)
                            event.accepted = true
                        } else if (event.key === Qt.Key_End) {
                            sideList.positionViewAtEnd()
                            sideList.footerItem.last.forceActiveFocus(Qt.TabFocusReason)
                            event.accepted = true
                        }
                    }
                    footer: SidebarFoot {}
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Loader {
                    anchors.fill: parent
                    active: page.tab.listState === PhrasesTabState.EmptyLibrary
                    sourceComponent: EmptyLibrary {}
                    onLoaded: item.tab = page.tab
                }
                Loader {
                    anchors.fill: parent
                    active: page.tab.listState === PhrasesTabState.NoGroup
                            || page.tab.listState === PhrasesTabState.EmptyGroup
                            || page.tab.listState === PhrasesTabState.NoMatch
                    sourceComponent: ListHint {}
                    onLoaded: item.tab = page.tab
                }
                ReorderableList {
                    id: list
                    objectName: "phrase-list"
                    anchors.fill: parent
                    visible: page.tab.listState === PhrasesTabState.Plain || page.tab.listState === PhrasesTabState.Reorder
                    reorderEnabled: page.tab.listState === PhrasesTabState.Reorder
                    sourceModel: page.tab.phrases
                    rowState: page.tab
                    rowDelegate: tileComponent
                    // Rows past the list's edge are made only once its first rows are drawn.
                    cacheBuffer: page.listDrawn ? 320 : 0
                    onMoved: (from, to) => page.tab.reorderPhrase(from, to)
                    footer: Item { height: 8 }
                }
            }
        }
    }

    Component {
        id: tileComponent
        PhraseTile {}
    }

    // A group of the narrow window's group menu.
    component GroupMenuEntry: MenuItem {
        id: entry
        required property string groupId
        required property string label
        property PhrasesTabState tab: null
        objectName: "group-menu-" + entry.groupId
        text: entry.label
        onTriggered: if (entry.tab) entry.tab.chooseMenuEntry(entry.groupId)
    }

    // A group of the sidebar, with the line under it.
    component SidebarGroup: Column {
        id: groupRow
        required property string groupId
        required property string name
        required property int depth
        required property bool selected
        required property var expanded
        // The sidebar's list.
        readonly property var list: groupRow.ListView.view
        readonly property PhrasesTabState tab: groupRow.list ? groupRow.list.tab : null
        readonly property Item row: button
        width: groupRow.list ? groupRow.list.width : 0
        GroupSidebarItem {
            id: button
            objectName: "group-" + groupRow.groupId
            label: groupRow.name
            depth: groupRow.depth - 1
            selected: groupRow.selected
            expanded: groupRow.expanded === null ? undefined : groupRow.expanded
            Keys.onPressed: (event) => { if (groupRow.list) groupRow.list.endKey(event) }
            onTapped: if (groupRow.tab) groupRow.tab.tapGroup(groupRow.groupId)
            onLongPressed: if (groupRow.tab) groupRow.tab.renameGroup(groupRow.groupId)
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Pal.sideLineColor(groupRow.Material.theme === Material.Dark)
            opacity: 0.6
        }
    }

    // The sidebar's foot, after the groups: at the bottom while they leave room, and one pixel
    // more than the sidebar, so that it can always be pulled.
    component SidebarFoot: Item {
        id: foot
        // The sidebar's list.
        readonly property var list: foot.ListView.view
        readonly property PhrasesTabState tab: foot.list ? foot.list.tab : null
        readonly property Item last: manageRow
        readonly property real rowsEnd: foot.list ? foot.y - foot.list.originY : 0
        width: foot.list ? foot.list.width : 0
        height: foot.list ? Math.max(buttons.height, foot.list.height + 1 - foot.rowsEnd) : buttons.height
        Column {
            id: buttons
            width: parent.width
            y: Math.max(0, foot.height - 1 - buttons.height)
            GroupSidebarItem {
                objectName: "group-add"
                label: Lang.tr("+ 分组", "+ Group")
                Keys.onPressed: (event) => { if (foot.list) foot.list.endKey(event) }
                onTapped: if (foot.tab) foot.tab.addGroup()
            }
            Item {
                width: parent.width
                height: 1
                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    color: Pal.sideLineColor(foot.Material.theme === Material.Dark)
                }
            }
            GroupSidebarItem {
                id: manageRow
                objectName: "group-manage"
                label: Lang.tr("管理分组", "Manage groups")
                Keys.onPressed: (event) => { if (foot.list) foot.list.endKey(event) }
                onTapped: if (foot.tab) foot.tab.manageGroups()
            }
        }
    }

    // Batch mode's bar.
    component BatchBar: BatchDeleteBar {
        id: bar
        property PhrasesTabState tab: null
        count: bar.tab ? bar.tab.selection.selectedCount : 0
        deleteEnabled: bar.tab !== null && !bar.tab.deleting
        onDeleteRequested: if (bar.tab) bar.tab.deleteSelected()
    }

    // The narrow window's group menu, in place of the sidebar.
    component GroupDropDown: Button {
        id: dropDown
        property PhrasesTabState tab: null
        objectName: "group-dropdown"
        enabled: dropDown.tab !== null && !dropDown.tab.batchMode
        flat: true
        ToolTip.visible: hovered
        ToolTip.text: Lang.tr("选择分组", "Choose group")
        contentItem: RowLayout {
            IconImage {
                source: Pal.icon("folder")
                sourceSize.width: 18
                sourceSize.height: 18
                color: dropDown.Material.foreground
            }
            Label {
                Layout.fillWidth: true
                text: dropDown.tab && dropDown.tab.selectedGroupLabel !== "" ? dropDown.tab.selectedGroupLabel : Lang.tr("选择分组", "Choose group")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            IconImage {
                source: Pal.icon("arrow-drop-down")
                sourceSize.width: 18
                sourceSize.height: 18
                color: dropDown.Material.foreground
            }
        }
        onClicked: groupMenu.popup(dropDown, 0, dropDown.height)
        Menu {
            id: groupMenu
            objectName: "group-menu"
            // The groups come first, then the two actions below them.
            Instantiator {
                model: groupMenu.visible && dropDown.tab ? dropDown.tab.groups : null
                delegate: GroupMenuEntry {}
                onObjectAdded: (index, object) => {
                    object["tab"] = dropDown.tab
                    groupMenu.insertItem(index, object)
                }
                // Taken out, not destroyed: the instantiator destroys its own objects.
                onObjectRemoved: (index, object) => {
                    for (let i = 0; i < groupMenu.count; ++i) {
                        if (groupMenu.itemAt(i) === object) {
                            groupMenu.takeItem(i)
                            return
                        }
                    }
                }
            }
            MenuItem {
                objectName: "group-menu-add"
                text: Lang.tr("+ 分组", "+ Group")
                onTriggered: if (dropDown.tab) dropDown.tab.chooseMenuEntry("__add")
            }
            MenuItem {
                objectName: "group-menu-manage"
                text: Lang.tr("管理分组", "Manage groups")
                onTriggered: if (dropDown.tab) dropDown.tab.chooseMenuEntry("__manage")
            }
        }
    }

    // An empty library: the way to the free scripts.
    component EmptyLibrary: ScrollView {
        id: empty
        property PhrasesTabState tab: null
        contentWidth: availableWidth
        Column {
            objectName: "empty-library"
            width: parent.width
            topPadding: 48
            spacing: 12
            EmptyHint {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: "chat"
                text: Lang.tr("还没有常用语，从免费话术库挑选一些吧", "No phrases yet. Choose some from Free Scripts.")
            }
            Button {
                id: freeScriptsEntry
                objectName: "free-scripts"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: Lang.tr("免费话术库", "Free Scripts")
                onClicked: if (empty.tab) empty.tab.freeScriptsRequested()
                contentItem: Row {
                    spacing: 8
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: freeScriptsEntry.text
                        font: freeScriptsEntry.font
                        color: freeScriptsEntry.Material.accentColor
                    }
                    FreeScriptsPill { anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
    }

    // What an empty list says: no group yet, an empty group, or no match.
    component ListHint: Item {
        id: hint
        property PhrasesTabState tab: null
        readonly property int listState: hint.tab ? hint.tab.listState : PhrasesTabState.NoMatch
        EmptyHint {
            objectName: "empty-hint"
            anchors.centerIn: parent
            icon: hint.listState === PhrasesTabState.NoGroup ? "folder-open"
                  : hint.listState === PhrasesTabState.NoMatch ? "search-off" : "chat"
            text: hint.listState === PhrasesTabState.NoGroup
                  ? Lang.tr("先在左边点“+ 分组”，建一个分组", "Tap \"+ Group\" on the left to create a group first")
                  : hint.listState === PhrasesTabState.NoMatch
                    ? Lang.tr("没有匹配的常用语", "No matching phrases")
                    : Lang.tr("这个分组还没有常用语，点右上角“+”新增", "No phrases in this group yet. Tap \"+\" at the top right to add one")
        }
    }
}
