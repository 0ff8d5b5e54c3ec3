import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quipstow

// Shown when a file the program needs could not be read, or reads fine but could not be saved.
Item {
    id: page
    objectName: "startupErrorPage"
    property StartupErrorState errorState: null
    readonly property bool notWritable: errorState !== null && errorState.notWritable
    readonly property string fileName: errorState ? errorState.fileName : ""

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16

        Label {
            objectName: "startupErrorTitle"
            Layout.fillWidth: true
            text: page.notWritable ? Lang.tr("无法保存数据文件", "A data file could not be saved")
                                   : Lang.tr("无法读取数据文件", "A data file could not be read")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "startupErrorText"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            text: (page.notWritable
                   ? Lang.tr("无法保存“{P0}”：磁盘已满或不可写。文件本身完好。请腾出空间或检查文件夹权限，然后重试。",
                             "Cannot save \u201C{P0}\u201D: the disk is full or not writable. The file itself is intact. Free some space or check the folder's permissions, then try again.")
                   : Lang.tr("“{P0}”已损坏或无法读取。你可以把它移到一旁并从空白开始，或者退出后自行处理该文件。",
                             "\u201C{P0}\u201D is damaged or cannot be read. You can move it aside and start empty, or quit and look at the file yourself."))
                  .replace("{P0}", page.fileName)
        }
        Label {
            objectName: "startupErrorProblem"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Material.color(Material.Red)
            text: page.errorState ? page.errorState.problem : ""
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Button {
                objectName: "startupErrorQuit"
                text: Lang.tr("退出", "Quit")
                flat: true
                onClicked: page.errorState.quit()
            }
            Button {
                objectName: "startupErrorMoveAside"
                visible: !page.notWritable
                text: Lang.tr("移到一旁并从空白开始", "Move it aside and start empty")
                highlighted: true
                onClicked: page.errorState.moveAside()
            }
            Button {
                objectName: "startupErrorRetry"
                visible: page.notWritable
                text: Lang.tr("重试", "Try again")
                highlighted: true
                onClicked: page.errorState.retry()
            }
        }
    }
}
