import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The scripts of one industry of the free script catalog, under their groups' headings: ticked
// and imported into the phrases from the bar at the bottom.
SettingsPage {
    id: page
    objectName: "industry-scripts"
    required property IndustryScriptsScreenState screen
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.screen.title
    backEnabled: !page.screen.busy

    footer: Pane {
        objectName: "industry-import-bar"
        Material.background: SettingsColors.background
        Material.elevation: 0
        padding: 16
        topPadding: 8
        // As wide as the page's readable column above it, centred under it.
        ColumnLayout {
            width: Math.min(parent.width, 640 - 32)
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            Label {
                objectName: "import-note"
                Layout.fillWidth: true
                text: page.tr("导入后可在常用语中自由修改或删除。", "Edit or delete imported text anytime in Phrases.")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: SettingsColors.secondary
            }
            Button {
                id: importButton
                objectName: "import-scripts"
                Layout.fillWidth: true
                highlighted: true
                enabled: !page.screen.busy && page.screen.selectedCount > 0
                text: page.screen.busy ? page.tr("正在处理…", "Processing…") : page.tr("一键导入常用语", "Import to Phrases")
                onClicked: page.screen.importSelected()
            }
        }
    }

    Label {
        objectName: "industry-notice"
        visible: page.screen.notice.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        text: page.screen.notice
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: SettingsColors.secondary
    }
    SearchField {
        objectName: "script-search"
        Layout.fillWidth: true
        Layout.topMargin: 8
        enabled: !page.screen.busy
        placeholderText: page.tr("搜索话术", "Search scripts")
        text: page.screen.query
        onTextEdited: page.screen.query = text
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Button {
            id: selectButton
            objectName: "select-results"
            flat: true
            highlighted: true
            enabled: !page.screen.busy
            text: page.screen.allShownSelected ? page.tr("取消全选", "Deselect all") : page.tr("全选当前结果", "Select results")
            onClicked: page.screen.toggleShown()
        }
        Item { Layout.fillWidth: true }
        Label {
            objectName: "selected-count"
            text: page.tr("已选 %1 条".arg(page.screen.selectedCount), "%1 selected".arg(page.screen.selectedCount))
            textFormat: Text.PlainText
            color: SettingsColors.secondary
        }
    }
    Label {
        objectName: "no-scripts"
        visible: page.screen.noMatch
        text: page.tr("没有匹配的话术", "No matching scripts")
        textFormat: Text.PlainText
        color: SettingsColors.secondary
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
    }

    Repeater {
        model: page.screen.rows
        onItemAdded: (index, item) => item["screen"] = page.screen
        // A group's heading, or a script's card with its tick.
        delegate: ColumnLayout {
            id: row
            required property string key
            required property bool heading
            required property string text
            required property int position
            required property bool checked
            property IndustryScriptsScreenState screen: null
            function toggle() {
                if (row.screen)
                    row.screen.toggle(row.position)
            }
            spacing: 0
            Layout.fillWidth: true
            Layout.topMargin: row.heading ? 16 : 8

            Label {
                visible: row.heading
                text: row.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.onSurface
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
            }
            ItemDelegate {
                id: card
                visible: !row.heading
                objectName: row.heading ? "" : "script-" + row.position
                enabled: row.screen !== null && !row.screen.busy
                // Reachable with Tab; Return or Space ticks it.
                focusPolicy: Qt.StrongFocus
                leftPadding: 8
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8
                Layout.fillWidth: true
                text: row.text
                Accessible.role: Accessible.CheckBox
                Accessible.checkable: true
                Accessible.checked: row.checked
                onClicked: row.toggle()
                background: Rectangle {
                    radius: 14
                    color: card.down ? Qt.tint(SettingsColors.box, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.10))
                         : card.hovered ? Qt.tint(SettingsColors.box, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05))
                         : SettingsColors.box
                }
                contentItem: RowLayout {
                    spacing: 4
                    CheckBox {
                        objectName: row.heading ? "" : "script-check-" + row.position
                        checked: row.checked
                        focusPolicy: Qt.NoFocus
                        // It shows the tick; the click toggles it through the screen.
                        checkable: false
                        enabled: card.enabled
                        Layout.alignment: Qt.AlignTop
                        onClicked: row.toggle()
                    }
                    Label {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        text: row.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        font.pixelSize: 15
                        lineHeight: 1.2
                        color: Theme.onSurface
                    }
                }
            }
        }
    }
}
