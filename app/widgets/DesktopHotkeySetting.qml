import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The settings row of the show/hide shortcut: the chord in force, the last error, a tap records a
// new chord in a small dialog, the trailing button restores the default.
Rectangle {
    id: tile
    required property DesktopHotkeySettingState state
    objectName: "desktop-hotkey-tile"

    implicitHeight: row.implicitHeight + 24
    implicitWidth: 360
    radius: Theme.cardRadius
    color: Theme.cardColor
    // Reachable with Tab; Return, Enter or Space records like a tap.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: Lang.tr("唤出快捷键", "Show/hide shortcut") + " " + tile.state.label
    Keys.onPressed: event => {
        if (!tile.state.saving && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
            event.accepted = true
            tile.state.record()
        }
    }

    FocusRing {
        shown: tile.activeFocus
    }

    MouseArea {
        id: rowArea
        objectName: "desktop-hotkey-row"
        anchors.fill: parent
        enabled: !tile.state.saving
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: tile.state.record()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 14

        Rectangle {
            implicitWidth: 30
            implicitHeight: 30
            radius: 8
            color: "#64748b"
            Layout.alignment: Qt.AlignVCenter
            IconImage {
                anchors.centerIn: parent
                source: Pal.icon("keyboard-command")
                sourceSize.width: 18
                sourceSize.height: 18
                color: "white"
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "desktop-hotkey-title"
                text: Lang.tr("唤出快捷键", "Show/hide shortcut")
                textFormat: Text.PlainText
                // The reading side of the layout, mirrored for right-to-left languages.
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 16
                color: Theme.onSurface
                // A long name (German) goes on to a second line rather than being cut short.
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Label {
                objectName: "desktop-hotkey-error"
                visible: text.length > 0
                text: tile.state.errorText
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.error
                Layout.fillWidth: true
            }
        }
        Label {
            objectName: "desktop-hotkey-label"
            text: tile.state.label
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Theme.onSurfaceVariant
            elide: Text.ElideRight
            maximumLineCount: 1
            Layout.maximumWidth: 120
            Layout.alignment: Qt.AlignVCenter
        }
        ToolButton {
            objectName: "desktop-hotkey-restore"
            enabled: !tile.state.saving
            icon.source: Pal.icon("restore")
            icon.color: Theme.onSurfaceVariant
            display: AbstractButton.IconOnly
            text: Lang.tr("恢复默认", "Restore default")
            ToolTip.visible: hovered
            ToolTip.text: text
            Accessible.name: text
            Layout.alignment: Qt.AlignVCenter
            onClicked: tile.state.restoreDefault()
        }
    }

    KeyboardAwareAlertDialog {
        id: recordDialog
        objectName: "desktop-hotkey-dialog"
        title: Lang.tr("按下新的快捷键", "Press a new shortcut")
        onOpened: keyCatcher.forceActiveFocus()
        // Escape, a tap outside or Cancel: no chord.
        onClosed: tile.state.cancel()

        Label {
            objectName: "desktop-hotkey-hint"
            width: parent ? parent.width : implicitWidth
            text: tile.state.hint
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
        }
        Item {
            id: keyCatcher
            width: 1
            height: 1
            focus: true
            Keys.onPressed: event => {
                // Escape alone is no chord: left to the dialog, which closes on it.
                if (event.key === Qt.Key_Escape && (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier | Qt.MetaModifier)) === 0)
                    return
                event.accepted = true
                tile.state.keyPressed(event.nativeScanCode, event.key, event.modifiers)
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "desktop-hotkey-cancel"
                text: Lang.tr("取消", "Cancel")
                flat: true
                onClicked: recordDialog.close()
            }
        }
    }

    Connections {
        target: tile.state
        function onRecordingChanged() {
            if (tile.state.recording)
                recordDialog.open()
            else
                recordDialog.close()
        }
    }
}
