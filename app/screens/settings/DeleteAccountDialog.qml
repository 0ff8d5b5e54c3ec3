import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// "Delete account?": the password of an account that has one, the failure of the last try, and
// the second proof the service may ask for.
Item {
    id: dialog
    objectName: "delete-account-view"
    property DeleteAccountState sheetModel: null
    signal finished(var result)
    function tr(zh, en) { return Lang.tr(zh, en) }
    readonly property DeleteAccountState state: dialog.sheetModel
    readonly property bool compact: (dialog.Window.window ? dialog.Window.window.height : 800) < 330

    implicitHeight: column.implicitHeight + actions.implicitHeight + 56
    focus: true
    Keys.onEscapePressed: dialog.finished(false)
    Component.onCompleted: {
        if (passwordField.visible)
            passwordField.forceActiveFocus()
        else
            cancelButton.forceActiveFocus()
    }

    Connections {
        target: dialog.state
        function onFinished(deleted) { dialog.finished(deleted) }
    }

    Flickable {
        id: scroller
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: actions.top
        anchors.topMargin: dialog.compact ? 16 : 24
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            width: scroller.width - 48
            spacing: 12
            Label {
                text: dialog.tr("注销账号？", "Delete account?")
                textFormat: Text.PlainText
                font.pixelSize: dialog.compact ? 18 : 22
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                text: dialog.state ? dialog.state.body : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            TextField {
                id: passwordField
                objectName: "delete-account-password"
                visible: dialog.state !== null && !dialog.state.passwordless
                placeholderText: dialog.tr("密码", "Password")
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                text: dialog.state ? dialog.state.password : ""
                onTextEdited: dialog.state.password = text
                onAccepted: dialog.state.deleteForever()
                Layout.fillWidth: true
            }
            Label {
                objectName: "delete-account-error"
                visible: dialog.state !== null && dialog.state.error.length > 0
                text: dialog.state ? dialog.state.error : ""
                color: Theme.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Label {
                objectName: "delete-reauth-message"
                visible: dialog.state !== null && dialog.state.needsReauth
                text: dialog.state ? dialog.state.reauthMessage : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
            Button {
                objectName: "google-continue"
                visible: dialog.state !== null && dialog.state.needsReauth && dialog.state.googleAllowed
                enabled: !dialog.state.busy
                text: dialog.tr("使用 Google 继续", "Continue with Google")
                onClicked: dialog.state.reauth("google")
                Layout.fillWidth: true
            }
            Button {
                objectName: "apple-continue"
                visible: dialog.state !== null && dialog.state.needsReauth && dialog.state.appleAllowed
                enabled: !dialog.state.busy
                text: dialog.tr("使用 Apple 继续", "Continue with Apple")
                onClicked: dialog.state.reauth("apple")
                Layout.fillWidth: true
            }
        }
    }

    RowLayout {
        id: actions
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            id: cancelButton
            objectName: "delete-account-cancel"
            flat: true
            text: dialog.tr("取消", "Cancel")
            Keys.onReturnPressed: clicked()
            onClicked: dialog.finished(false)
        }
        DangerButton {
            objectName: "delete-account-confirm"
            enabled: dialog.state !== null && !dialog.state.busy
            text: dialog.tr("永久删除", "Delete forever")
            onClicked: dialog.state.deleteForever()
        }
    }
}
