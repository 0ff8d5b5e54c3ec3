import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The question before clearing this device's data. On a low window the buttons follow the text
// inside the scrolling area; otherwise they sit in the action row below it.
Item {
    id: dialog
    objectName: "clear-local-data-view"
    property AccountDataState sheetModel: null
    signal finished(var result)
    function tr(zh, en) { return Lang.tr(zh, en) }

    readonly property bool compact: dialog.sheetModel !== null && dialog.sheetModel.compactClearDialog(dialog.Window.window ? dialog.Window.window.height : 800, 1)
    readonly property bool noBackup: dialog.sheetModel === null || dialog.sheetModel.noCloudBackup

    implicitHeight: title.implicitHeight + body.implicitHeight + (dialog.compact ? 0 : actions.implicitHeight + 16) + 64
    focus: true
    Keys.onEscapePressed: dialog.finished(false)
    Component.onCompleted: cancelButton.forceActiveFocus()

    Label {
        id: title
        x: 24
        y: 24
        width: parent.width - 48
        text: dialog.tr("清除本机数据？", "Clear data on this device?")
        textFormat: Text.PlainText
        font.pixelSize: dialog.compact ? 18 : 22
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    Flickable {
        id: scroller
        anchors.top: title.bottom
        anchors.topMargin: 16
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: dialog.compact ? parent.bottom : actions.top
        anchors.bottomMargin: dialog.compact ? 16 : 8
        contentHeight: body.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: 24
            width: scroller.width - 48
            spacing: 12
            Label {
                text: dialog.tr("只清除这台设备上保存的常用语、分组、图片、文件（包括云空间里已下载到本机的文件）、剪贴板历史和登录状态。",
                                "Only the phrases, groups, images and files saved on this device (including Cloud Space files downloaded to it), your clipboard history and your sign-in will be cleared.")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                objectName: "clear-local-data-no-backup"
                visible: dialog.noBackup
                text: dialog.tr("这台设备上的内容没有云端备份，清除后将永久丢失，无法恢复。",
                                "The content on this device has no cloud backup. Once cleared, it is lost forever and cannot be recovered.")
                color: Theme.error
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                visible: !dialog.noBackup
                text: dialog.tr("云端数据不会被删除。以后登录同一账号，会重新从云端下载。",
                                "Cloud data will not be deleted. When you sign in again, it will be downloaded from the cloud.")
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                visible: !dialog.noBackup
                text: dialog.tr("还没同步到云端的内容（包括游客模式下的内容）清除后无法恢复。",
                                "Anything not yet synced to the cloud (including content from guest mode) cannot be recovered.")
                color: Theme.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Item {
                id: compactButtons
                visible: dialog.compact
                implicitHeight: dialog.compact ? buttons.implicitHeight + 4 : 0
                Layout.fillWidth: true
            }
        }
    }

    Item {
        id: actions
        anchors.right: parent.right
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: !dialog.compact
        implicitHeight: dialog.compact ? 0 : buttons.implicitHeight
        height: implicitHeight
    }

    // Cancel first: after the text in a low window, in the action row otherwise.
    GridLayout {
        id: buttons
        parent: dialog.compact ? compactButtons : actions
        width: parent ? parent.width : 0
        y: dialog.compact ? 4 : 0
        columns: dialog.compact ? 1 : 3
        rowSpacing: 8
        columnSpacing: 8
        Item {
            visible: !dialog.compact
            Layout.fillWidth: true
        }
        Button {
            id: cancelButton
            objectName: "clear-local-data-cancel"
            flat: !dialog.compact
            text: dialog.tr("取消", "Cancel")
            Layout.fillWidth: dialog.compact
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: dialog.finished(false)
        }
        DangerButton {
            objectName: "clear-local-data-confirm"
            text: dialog.tr("清除本机数据", "Clear data on this device")
            Layout.fillWidth: dialog.compact
            onClicked: dialog.finished(true)
        }
    }
}
