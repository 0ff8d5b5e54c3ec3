import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The free script catalog: the industries, a search over them, and each industry's scripts one
// tap further.
SettingsPage {
    id: page
    objectName: "free-scripts-screen"
    required property FreeScriptsScreenState screen
    function tr(zh, en) { return Lang.tr(zh, en) }

    barTitle: page.tr("免费话术库", "Free Scripts")
    actions: [
        FreeScriptsPill {
            Layout.rightMargin: 16
        }
    ]

    SearchField {
        objectName: "industry-search"
        Layout.fillWidth: true
        Layout.topMargin: 8
        placeholderText: page.tr("搜索行业", "Search industries")
        text: page.screen.query
        onTextEdited: page.screen.query = text
    }
    Label {
        objectName: "catalog-subtitle"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        text: page.tr("持续更新 · 文字话术可自由修改", "Continuously updated · Editable text scripts")
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: SettingsColors.secondary
    }

    BusyIndicator {
        objectName: "catalog-loading"
        visible: page.screen.loadState === FreeScriptsScreenState.Loading
        running: visible
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
    }
    Button {
        objectName: "catalog-retry"
        visible: page.screen.loadState === FreeScriptsScreenState.Failed
        flat: true
        text: page.tr("加载失败，点击重试", "Could not load. Tap to retry")
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
        onClicked: page.screen.retry()
    }
    Label {
        objectName: "no-industries"
        visible: page.screen.noMatch
        text: page.tr("没有匹配的行业", "No matching industries")
        textFormat: Text.PlainText
        color: SettingsColors.secondary
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
    }

    Repeater {
        model: page.screen.loadState === FreeScriptsScreenState.Ready ? page.screen.industries : null
        onItemAdded: (index, item) => item["screen"] = page.screen
        delegate: ItemDelegate {
            id: card
            required property int position
            required property string name
            property FreeScriptsScreenState screen: null
            objectName: "industry-" + card.position
            Layout.fillWidth: true
            Layout.topMargin: 8
            leftPadding: 16
            rightPadding: 12
            topPadding: 16
            bottomPadding: 16
            text: card.name
            Accessible.name: card.name
            // Reachable with Tab; Return or Space opens it.
            focusPolicy: Qt.StrongFocus
            onClicked: if (card.screen) card.screen.openIndustry(card.position)
            background: Rectangle {
                radius: 14
                color: card.down ? Qt.tint(SettingsColors.box, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.10))
                     : card.hovered ? Qt.tint(SettingsColors.box, Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05))
                     : SettingsColors.box
            }
            contentItem: RowLayout {
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: card.name
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
                SettingsChevron {}
            }
        }
    }
}
