import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// "Waiting for Google sign-in": in front of the program while the user signs in in the browser.
Item {
    id: dialog
    property GoogleWaitingModel sheetModel: null
    signal finished(var result)
    function tr(zh, en) { return Lang.tr(zh, en) }
    readonly property bool manual: dialog.sheetModel !== null && dialog.sheetModel.manualVisible

    implicitHeight: column.implicitHeight + 48
    focus: true
    Keys.onEscapePressed: if (dialog.sheetModel) dialog.sheetModel.cancel()
    Component.onCompleted: cancelButton.forceActiveFocus()
    onManualChanged: if (dialog.manual) codeField.forceActiveFocus()

    Connections {
        target: dialog.sheetModel
        function onCloseRequested() { dialog.finished(null) }
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 0
        Label {
            objectName: "google-waiting-title"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.Medium
            text: dialog.sheetModel ? dialog.sheetModel.title : ""
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 16
            wrapMode: Text.Wrap
            text: dialog.tr("请在浏览器里完成登录，完成后会自动回到本应用。最多等待 60 秒。",
                            "Finish signing in in your browser; you will return to Quipstow. Waiting up to 60 seconds.")
        }
        Label {
            visible: dialog.manual
            Layout.fillWidth: true
            Layout.topMargin: 12
            wrapMode: Text.Wrap
            text: dialog.tr("没有自动跳回？输入浏览器页面上显示的短码：",
                            "Not returned automatically? Enter the code shown on the page:")
        }
        TextField {
            id: codeField
            objectName: "google-manual-code"
            visible: dialog.manual
            Layout.fillWidth: true
            Layout.topMargin: 8
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            Accessible.name: dialog.tr("短码", "Code")
            onAccepted: dialog.sheetModel.submitCode(text)
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "google-cancel"
                flat: true
                text: dialog.tr("取消", "Cancel")
                onClicked: dialog.sheetModel.cancel()
            }
            Button {
                objectName: "google-manual-submit"
                visible: dialog.manual
                highlighted: true
                text: dialog.tr("提交短码", "Submit code")
                onClicked: dialog.sheetModel.submitCode(codeField.text)
            }
        }
    }
}
