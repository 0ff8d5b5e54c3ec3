import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The order of the bottom bar's icons: each row is dragged by its handle; with the keyboard,
// Up and Down choose a row and Ctrl+Up / Ctrl+Down move it. The bar follows every saved change.
SettingsPage {
    id: page
    objectName: "keyboard-tab-order-page"
    property KeyboardTabOrderScreenState screen: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("键盘图标顺序", "Keyboard icon order")
    actions: ToolButton {
        objectName: "icon-order-restore"
        icon.source: Pal.icon("restore")
        enabled: page.screen !== null && page.screen.loaded && !page.screen.saving
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: page.tr("恢复默认顺序", "Restore default order")
        Accessible.name: ToolTip.text
        onClicked: page.screen.restoreDefault()
    }

    Item {
        visible: page.screen !== null && !page.screen.loaded
        Layout.fillWidth: true
        implicitHeight: 160
        BusyIndicator {
            anchors.centerIn: parent
            visible: page.screen !== null && page.screen.notice.length === 0
            running: visible
        }
        Button {
            objectName: "icon-order-retry"
            anchors.centerIn: parent
            flat: true
            visible: page.screen !== null && page.screen.notice.length > 0
            text: page.screen ? page.screen.notice : ""
            onClicked: page.screen.load()
        }
    }

    Label {
        objectName: "icon-order-hint"
        visible: page.screen !== null && page.screen.loaded
        text: page.screen && page.screen.notice.length > 0 ? page.screen.notice
              : page.tr("拖动排序，应用于桌面导航", "Drag to reorder the desktop navigation.")
        color: page.screen && page.screen.notice.length > 0 ? Theme.error : SettingsColors.secondary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        horizontalAlignment: Text.AlignLeft
        topPadding: 16
        bottomPadding: 8
        leftPadding: 16
        rightPadding: 16
        Layout.fillWidth: true
    }

    Rectangle {
        visible: page.screen !== null && page.screen.loaded
        Layout.fillWidth: true
        implicitHeight: orderList.contentHeight
        radius: 26
        color: SettingsColors.box
        clip: true

        ReorderableList {
            id: orderList
            objectName: "icon-order-list"
            anchors.fill: parent
            interactive: false
            rowSpacing: 0
            handleWidth: 56
            reorderEnabled: page.screen !== null && !page.screen.saving
            // Each row reads the list (its focus, its current row) through its rowState.
            rowState: orderList
            sourceModel: page.screen ? page.screen.rows : null
            activeFocusOnTab: true
            keyNavigationEnabled: false
            onMoved: (from, to) => page.screen.reorder(from, to)
            Keys.onPressed: event => {
                const up = event.key === Qt.Key_Up
                const down = event.key === Qt.Key_Down
                if (!up && !down)
                    return
                event.accepted = true
                const from = orderList.currentIndex
                const to = up ? from - 1 : from + 1
                if (to < 0 || to >= orderList.count)
                    return
                if (event.modifiers & Qt.ControlModifier) {
                    if (orderList.reorderEnabled)
                        page.screen.reorder(from, to)
                }
                orderList.currentIndex = to
            }
            rowDelegate: Component {
                OrderRow {}
            }
        }
    }

    component OrderRow: Item {
        id: orderRow
        property var rowData: ({})
        property int rowIndex: -1
        property ReorderableList rowState: null
        property bool pressed: false
        readonly property int modeId: orderRow.rowData?.modeId ?? -1
        objectName: "icon-order-row-" + orderRow.modeId
        width: parent ? parent.width : 0
        height: 56

        // The box behind the list gives the rows their colour and its rounded corners; a row held
        // for a drag brings its own, so it covers the rows it passes.
        Rectangle {
            anchors.fill: parent
            visible: orderRow.pressed
            color: SettingsColors.box
        }
        Rectangle {
            visible: orderRow.rowIndex > 0
            height: 1
            color: SettingsColors.divider
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16 + 44
        }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 14
            GlyphIcon {
                glyph: NavIcons.modeGlyph(orderRow.modeId)
                color: Theme.onSurface
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Layout.leftMargin: 3
                Layout.rightMargin: 3
            }
            Label {
                text: NavIcons.label(orderRow.modeId)
                textFormat: Text.PlainText
                font.pixelSize: 16
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            IconImage {
                objectName: "icon-order-handle-" + orderRow.modeId
                source: Pal.icon("drag")
                sourceSize.width: 24
                sourceSize.height: 24
                color: SettingsColors.secondary
                opacity: orderRow.rowState !== null && orderRow.rowState.reorderEnabled ? 1 : 0.4
                Layout.preferredWidth: 32
            }
        }
    }
}
