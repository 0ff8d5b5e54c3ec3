import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow
import QuipstowOverlay

// The expanded floating window: a rounded sheet as wide as the screen. Top to bottom: the header
// (title, three height keys, close), the mode bar, the notice, the mode's search field, and the
// body: the clipboard history, or the group column beside the phrases or library items.
Rectangle {
    id: panel
    objectName: "overlay-panel"
    required property OverlayHomeState home
    property OverlayDialogObserver observer: null
    readonly property bool dark: panel.Material.theme === Material.Dark
    function tr(zh, en) { return Lang.tr(zh, en) }

    radius: 16
    color: Theme.surface
    clip: true
    Behavior on color { ColorAnimation { duration: 200 } }

    // Every press anywhere on the panel lets the native side track the touch.
    PointHandler {
        onActiveChanged: if (active) panel.home.pointerDown()
    }
    Connections {
        target: panel.home
        function onReleaseFocus() { panel.forceActiveFocus() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 58
            radius: panel.radius
            color: Theme.primaryContainer
            // The sheet's rounded corners are on top only.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 0
                Label {
                    objectName: "overlay-title"
                    Layout.fillWidth: true
                    text: panel.tr("栖词", "Quipstow")
                    font.bold: true
                    font.pixelSize: Lang.isZh ? 20 : 17
                    lineHeight: Lang.isZh ? 1 : 1.15
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: Theme.onPrimaryContainer
                }
                HeightKey {
                    ratio: 0.5
                    tip: panel.tr("窗口占屏幕一半，从上往下", "Window takes half of the screen, from the top")
                    onClicked: panel.home.snapHeight(0.5)
                }
                HeightKey {
                    ratio: 0.75
                    tip: panel.tr("窗口占屏幕四分之三，从上往下", "Window takes three quarters of the screen, from the top")
                    onClicked: panel.home.snapHeight(0.75)
                }
                HeightKey {
                    ratio: 1.0
                    tip: panel.tr("窗口占满整个屏幕，从上往下", "Window fills the whole screen, from the top")
                    onClicked: panel.home.snapHeight(1.0)
                }
                ToolButton {
                    objectName: "overlay-close"
                    icon.source: Pal.icon("close")
                    icon.color: Theme.onPrimaryContainer
                    Accessible.name: panel.tr("收起到屏幕边缘", "Collapse to the screen edge")
                    ToolTip.visible: hovered
                    ToolTip.text: Accessible.name
                    onClicked: panel.home.collapse()
                }
            }
        }

        KeyboardModeToolbar {
            objectName: "overlay-modes"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            modes: panel.home.tabOrder
            selected: panel.home.mode
            actions: [{ label: panel.tr("新增", "Add") }, { label: panel.tr("回到主 APP", "Back to the app") }]
            onModeSelected: mode => panel.home.setMode(mode)
            onActionTapped: index => index === 0 ? panel.home.add() : panel.home.backToApp()
        }

        Rectangle {
            objectName: "overlay-notice"
            Layout.fillWidth: true
            Layout.preferredHeight: noticeText.implicitHeight + 16
            visible: panel.home.notice !== ""
            color: Theme.errorContainer
            Label {
                id: noticeText
                anchors.fill: parent
                anchors.margins: 8
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                text: panel.home.notice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
                color: Theme.onErrorContainer
            }
        }

        SearchField {
            id: search
            objectName: "search" + panel.home.mode
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 6
            visible: panel.home.mode < 3
            placeholderText: panel.home.mode === 1 ? panel.tr("搜索图片名字", "Search images")
                           : panel.home.mode === 2 ? panel.tr("搜索文件名字", "Search files")
                                                   : panel.tr("搜索常用语", "Search phrases")
            onTextEdited: panel.home.query = text
            Connections {
                target: panel.home
                function onQueryChanged() {
                    if (search.text !== panel.home.query)
                        search.text = panel.home.query
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ClipboardHistoryList {
                anchors.fill: parent
                visible: panel.home.mode === 3
                history: panel.home.clipboardHistory
            }

            RowLayout {
                anchors.fill: parent
                visible: panel.home.mode < 3
                spacing: 0

                ColumnLayout {
                    Layout.preferredWidth: 80
                    Layout.maximumWidth: 80
                    Layout.fillHeight: true
                    spacing: 0
                    Flickable {
                        objectName: "overlay-groups"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        contentHeight: groupColumn.implicitHeight
                        boundsBehavior: Flickable.StopAtBounds
                        Column {
                            id: groupColumn
                            width: parent.width
                            Repeater {
                                model: panel.home.groups
                                delegate: GroupRow {}
                                onItemAdded: (index, item) => item["home"] = panel.home
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Pal.sideLineColor(panel.dark)
                    }
                    GroupSidebarItem {
                        objectName: "overlay-manage-groups"
                        Layout.fillWidth: true
                        label: panel.tr("管理分组", "Manage groups")
                        onTapped: panel.home.manageGroups()
                    }
                }
                Rectangle {
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                    color: Pal.sideLineColor(panel.dark)
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    ReorderableList {
                        objectName: "overlay-phrases"
                        anchors.fill: parent
                        anchors.margins: 8
                        visible: panel.home.mode === 0 && panel.home.content === OverlayHomeState.Phrases
                        reorderEnabled: false
                        rowSpacing: 8
                        sourceModel: panel.home.phrases
                        rowState: panel.home
                        rowDelegate: phraseCard
                    }
                    ReorderableList {
                        objectName: "overlay-items"
                        anchors.fill: parent
                        anchors.margins: 8
                        visible: panel.home.mode > 0 && panel.home.content === OverlayHomeState.Items
                        reorderEnabled: false
                        rowSpacing: 6
                        sourceModel: panel.home.items
                        rowState: panel.home
                        rowDelegate: libraryRow
                    }
                    Button {
                        objectName: "overlay-import-scripts"
                        anchors.centerIn: parent
                        visible: panel.home.mode === 0 && panel.home.content === OverlayHomeState.ImportScripts
                        flat: true
                        text: panel.tr("去导入行业话术", "Import industry scripts")
                        onClicked: panel.home.importScripts()
                    }
                    Label {
                        objectName: "overlay-empty"
                        anchors.centerIn: parent
                        width: parent.width - 24
                        visible: panel.home.mode < 3 && panel.home.content === OverlayHomeState.Empty
                        text: panel.home.emptyText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: panel.Material.hintTextColor
                    }
                }
            }
        }
    }

    Component {
        id: phraseCard
        OverlayPhraseCard {}
    }
    Component {
        id: libraryRow
        OverlayLibraryRow {}
    }

    // A group of the column, with the line under it; a tap selects it (and opens or closes it).
    component GroupRow: Column {
        id: groupRow
        required property string groupId
        required property string name
        required property int depth
        required property bool selected
        required property var expanded
        property OverlayHomeState home: null
        width: parent ? parent.width : 80
        GroupSidebarItem {
            objectName: "overlay-group-" + groupRow.groupId
            width: groupRow.width
            label: groupRow.name
            depth: groupRow.depth - 1
            selected: groupRow.selected
            expanded: groupRow.expanded === null ? undefined : groupRow.expanded
            onTapped: {
                if (!groupRow.home)
                    return
                if (groupRow.home.mode === 0)
                    groupRow.home.tapGroup(groupRow.groupId)
                else
                    groupRow.home.tapLibraryGroup(groupRow.groupId)
            }
        }
        Rectangle {
            width: groupRow.width
            height: 1
            color: Pal.sideLineColor(groupRow.Material.theme === Material.Dark)
            opacity: 0.6
        }
    }

    // A key that sets the panel's height to a share of the screen.
    component HeightKey: AbstractButton {
        id: heightKey
        property real ratio: 0.5
        property string tip
        objectName: "overlay-height-" + heightKey.ratio
        implicitWidth: 46
        implicitHeight: 40
        background: null
        Accessible.name: heightKey.tip
        ToolTip.visible: hovered
        ToolTip.text: heightKey.tip
        contentItem: Item {
            OverlayHeightIcon {
                anchors.centerIn: parent
                width: 13
                height: 19
                ratio: heightKey.ratio
                color: "#2F6FDE"
            }
        }
    }
}
