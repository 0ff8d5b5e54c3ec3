import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// A page of the settings: a top bar with a back arrow (and a title where the page has one), the
// settings background, and one scrolling column at most 640 wide with 16 on each side. Escape
// or the back arrow go back. `heading` adds the large page title at the top of the list.
Page {
    id: page
    property Navigator navigator: null
    property string heading: ""
    property string barTitle: ""
    // False for the Settings tab itself, which has no top bar.
    property bool showBar: true
    // False while the page must not be left (the back arrow and Escape).
    property bool backEnabled: true
    default property alias content: column.data
    // Extra buttons at the end of the top bar.
    property alias actions: actionRow.data
    // The scrolling area, for pages that need to move it.
    readonly property alias flickable: scroller

    function back() {
        if (page.navigator && page.backEnabled)
            page.navigator.pop()
    }

    background: Rectangle { color: SettingsColors.background }
    focus: true
    Keys.onEscapePressed: event => {
        event.accepted = true
        page.back()
    }
    // While the page must not be left, it keeps Escape from the window's back key.
    Keys.onShortcutOverride: event => {
        if (event.key === Qt.Key_Escape && !page.backEnabled)
            event.accepted = true
    }
    // The keyboard stays on the page while its controls are disabled, so that Escape reaches it.
    onBackEnabledChanged: if (!page.backEnabled && page.showBar) page.forceActiveFocus()
    // A pushed page takes the keyboard; the Settings tab, made with the shell, does not.
    Component.onCompleted: if (page.showBar) page.forceActiveFocus()

    header: ToolBar {
        visible: page.showBar
        height: visible ? implicitHeight : 0
        Material.background: SettingsColors.background
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 0
            ToolButton {
                id: backButton
                objectName: "settings-back"
                enabled: page.backEnabled
                icon.source: Pal.icon("arrow-back")
                // The arrow points to where the page came from: right in a right-to-left layout.
                transform: Scale {
                    origin.x: backButton.width / 2
                    xScale: backButton.LayoutMirroring.enabled ? -1 : 1
                }
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.back()
            }
            Label {
                objectName: "settings-bar-title"
                Layout.fillWidth: true
                text: page.barTitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            RowLayout {
                id: actionRow
                spacing: 0
            }
        }
    }

    // A row reached with Tab scrolls into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const item = page.Window.window ? page.Window.window.activeFocusItem : null
            if (!item || item === page || !page.isAncestorOf(item))
                return
            const r = item.mapToItem(scroller.contentItem, 0, 0, item.width, item.height)
            if (r.y < scroller.contentY)
                scroller.contentY = Math.max(0, r.y - 8)
            else if (r.y + r.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, r.y + r.height - scroller.height + 8)
        }
    }

    function isAncestorOf(item) {
        for (let p = item; p; p = p.parent)
            if (p === scroller)
                return true
        return false
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: readable.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ReadableWidth {
            id: readable
            width: scroller.width
            maxWidth: 640
            implicitHeight: column.implicitHeight
            ColumnLayout {
                id: column
                x: 16
                width: parent.width - 32
                spacing: 0

                Label {
                    objectName: "settings-heading"
                    visible: page.heading.length > 0
                    text: page.heading
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    lineHeight: 1.3
                    color: Theme.onSurface
                    wrapMode: Text.Wrap
                    topPadding: 16
                    bottomPadding: 12
                    Layout.fillWidth: true
                    Accessible.role: Accessible.Heading
                }
            }
        }
    }
}
