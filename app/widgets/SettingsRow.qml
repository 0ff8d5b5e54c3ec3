import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// One row of a settings box: a coloured badge, the title, an optional subtitle, optional trailing
// items (the `trailing` children), and a chevron when the row opens a page. Rows in the same box
// are separated by a divider that starts where the titles start. Reachable with Tab; Return,
// Enter or Space act like a click.
ItemDelegate {
    id: row
    property string badgeIcon: ""
    property string badge: "blue"
    property string subtitle: ""
    property color titleColor: Theme.onSurface
    property color subtitleColor: Theme.onSurfaceVariant
    property bool chevron: false
    // Ellipsis on one line instead of wrapping (an e-mail address).
    property bool singleLineTitle: false
    // False for a row that only shows something: no hover, no focus, no click.
    property bool interactive: true
    default property alias trailing: trailingRow.data
    // Items shown right after the title.
    property alias titleAccessory: titleAccessory.data

    // For a row inside a column of its own within a box: rows of the box come before that column,
    // so the column's first shown row is divided from them too.
    property bool followsRows: false
    // Whether a visible row of the same box comes before this one.
    readonly property bool dividerAbove: {
        const siblings = parent ? parent.children : []
        for (let i = 0; i < siblings.length; ++i) {
            if (siblings[i] === row)
                return row.followsRows
            if (siblings[i].visible && siblings[i].height > 0)
                return true
        }
        return row.followsRows
    }

    width: parent ? parent.width : implicitWidth
    leftPadding: 16
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    focusPolicy: row.interactive ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: row.interactive
    down: row.interactive && pressed
    Accessible.name: row.subtitle.length > 0 ? row.text + ". " + row.subtitle : row.text
    Keys.onReturnPressed: if (row.enabled && row.interactive) row.clicked()
    Keys.onEnterPressed: if (row.enabled && row.interactive) row.clicked()

    background: Rectangle {
        color: row.down ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.10)
             : row.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.05)
             : "transparent"
        Rectangle {
            visible: row.dividerAbove
            height: 1
            color: SettingsColors.divider
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16 + 44
        }
    }

    contentItem: RowLayout {
        spacing: 14
        opacity: row.enabled ? 1 : 0.5

        SettingsIconBadge {
            visible: row.badgeIcon.length > 0
            size: 30
            icon: row.badgeIcon
            badgeColor: SettingsColors.badge(row.badge)
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                id: titleLabel
                objectName: row.objectName.length > 0 ? row.objectName + "-title" : ""
                text: row.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 16
                lineHeight: 1.15
                color: row.titleColor
                wrapMode: row.singleLineTitle ? Text.NoWrap : Text.Wrap
                elide: row.singleLineTitle ? Text.ElideRight : Text.ElideNone
                maximumLineCount: row.singleLineTitle ? 1 : 3
                // Room at the end for what the row puts beside its title.
                rightPadding: titleAccessory.visible && !LayoutMirroring.enabled ? titleAccessory.width + 8 : 0
                leftPadding: titleAccessory.visible && LayoutMirroring.enabled ? titleAccessory.width + 8 : 0
                Layout.fillWidth: true
                // 8 after the title's first line (before it, right to left), centred on that line.
                Row {
                    id: titleAccessory
                    visible: children.length > 0
                    x: titleLabel.LayoutMirroring.enabled ? titleLabel.width - titleLabel.contentWidth - 8 - width
                                                          : Math.min(titleLabel.contentWidth, titleLabel.width - width - 8) + 8
                    y: (titleLine.height * titleLabel.lineHeight - height) / 2
                }
                FontMetrics {
                    id: titleLine
                    font: titleLabel.font
                }
            }
            Label {
                objectName: row.objectName.length > 0 ? row.objectName + "-subtitle" : ""
                visible: row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 12
                lineHeight: 1.2
                color: row.subtitleColor
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        RowLayout {
            id: trailingRow
            spacing: 8
            Layout.alignment: Qt.AlignVCenter
        }
        SettingsChevron {
            visible: row.chevron
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
