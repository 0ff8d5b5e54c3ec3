import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// A file library (images or documents): the groups in a side bar, search, the add button, the
// count line and the items of the selected group as cards.
Page {
    id: page
    required property LibraryScreenState tab
    property MainShellState shellState: null
    property bool isActiveTab: true
    readonly property bool dark: Material.theme === Material.Dark

    background: Rectangle { color: page.Material.backgroundColor }

    function tr(zh, en) { return Lang.tr(zh, en) }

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
                objectName: "library-title"
                Layout.fillWidth: true
                text: page.tab.title
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            BatchActions {
                selection: page.tab.selection
                busy: page.tab.deleting || page.tab.adding
                onStartRequested: page.tab.startBatch()
            }
        }
    }

    footer: BatchDeleteBar {
        visible: page.tab.batchMode
        count: page.tab.selection.selectedCount
        deleteEnabled: !page.tab.deleting
        onDeleteRequested: page.tab.deleteSelected()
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
                objectName: "library-search"
                Layout.fillWidth: true
                enabled: !page.tab.batchMode
                placeholderText: page.tab.searchHint
                onTextChanged: page.tab.query = text
            }
            RoundButton {
                objectName: "library-add"
                highlighted: true
                icon.source: page.tab.adding ? "" : Pal.icon("plus")
                enabled: !page.tab.batchMode && page.tab.selectedGroupId !== "" && !page.tab.adding
                ToolTip.visible: hovered
                ToolTip.text: page.tab.addTooltip
                Accessible.name: ToolTip.text
                onClicked: page.tab.addFiles()
                // Made only while files are added.
                Loader {
                    anchors.centerIn: parent
                    active: page.tab.adding
                    sourceComponent: BusyIndicator {
                        width: 24
                        height: 24
                        running: true
                    }
                }
            }
        }

        // The count line, and at its end the files that actions wait for while the sync brings
        // them. The line keeps one height whether a download shows or not: the cards below must
        // not move under the pointer when an action starts or ends a download.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(countLabel.implicitHeight, 20)
            Label {
                id: countLabel
                objectName: "library-count"
                anchors.left: parent.left
                anchors.right: downloadBar.visible ? downloadBar.left : parent.right
                anchors.rightMargin: downloadBar.visible ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                text: page.tab.countText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
            }
            Rectangle {
                id: downloadBar
                objectName: "library-downloading"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: Math.min(downloadRow.implicitWidth + 12, parent.width * 2 / 3)
                visible: page.tab.downloading
                radius: height / 2
                color: Qt.alpha(page.Material.primary, 0.10)
                Accessible.role: Accessible.StatusBar
                Accessible.name: page.tab.downloadText
                RowLayout {
                    id: downloadRow
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    anchors.rightMargin: 6
                    spacing: 4
                    BusyIndicator {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        padding: 1
                        running: page.tab.downloading
                    }
                    Label {
                        Layout.fillWidth: true
                        text: page.tab.downloadText
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: 12
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Rectangle {
                objectName: "library-sidebar"
                Layout.preferredWidth: 92
                Layout.fillHeight: true
                Layout.bottomMargin: 8
                radius: 8
                color: Pal.sideBoxColor(page.dark)
                clip: true
                Flickable {
                    anchors.fill: parent
                    enabled: !page.tab.batchMode
                    contentHeight: Math.max(sideColumn.implicitHeight, height + 1)
                    boundsBehavior: Flickable.DragOverBounds
                    ColumnLayout {
                        id: sideColumn
                        width: parent.width
                        height: Math.max(implicitHeight, parent.height)
                        spacing: 0
                        KeyNav.group: true
                        Repeater {
                            model: page.tab.groups
                            delegate: SidebarGroup {}
                            onItemAdded: (index, item) => item["tab"] = page.tab
                        }
                        Item { Layout.fillHeight: true }
                        GroupSidebarItem {
                            objectName: "library-group-add"
                            Layout.fillWidth: true
                            label: page.tr("+ 分组", "+ Group")
                            onTapped: page.tab.addGroup()
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            Layout.leftMargin: 8
                            Layout.rightMargin: 8
                            Layout.preferredHeight: 1
                            color: Pal.sideLineColor(page.dark)
                        }
                        GroupSidebarItem {
                            objectName: "library-group-manage"
                            Layout.fillWidth: true
                            label: page.tr("管理分组", "Manage groups")
                            onTapped: page.tab.manageGroups()
                        }
                    }
                }
            }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                EmptyHint {
                    objectName: "library-empty"
                    anchors.centerIn: parent
                    visible: page.tab.listState === LibraryScreenState.Empty
                             || page.tab.listState === LibraryScreenState.NoMatch
                    icon: page.tab.emptyIcon
                    text: page.tab.emptyText
                }
                ReorderableList {
                    objectName: "library-list"
                    anchors.fill: parent
                    visible: page.tab.listState === LibraryScreenState.Plain
                             || page.tab.listState === LibraryScreenState.Reorder
                    reorderEnabled: page.tab.listState === LibraryScreenState.Reorder
                    sourceModel: page.tab.items
                    rowState: page.tab
                    rowDelegate: cardComponent
                    onMoved: (from, to) => page.tab.reorderItem(from, to)
                    footer: Item { height: 8 }
                }
            }
        }
    }

    Component {
        id: cardComponent
        LibraryCard {}
    }

    // A group of the side bar, with the line under it.
    component SidebarGroup: Column {
        id: groupRow
        required property string groupId
        required property string name
        required property bool selected
        property LibraryScreenState tab: null
        // A plain column, not a layout: a layout keeps the height it gave a row while the row's
        // text still wraps to its first, narrower width.
        Layout.fillWidth: true
        GroupSidebarItem {
            objectName: "library-group-" + groupRow.groupId
            label: groupRow.name
            selected: groupRow.selected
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
}
