import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Shown when a file the program needs could not be read, or reads fine but could not be saved.
Item {
    id: page
    objectName: "startupErrorPage"
    property StartupErrorState errorState: null
    readonly property bool notWritable: errorState !== null && errorState.notWritable
    readonly property string fileName: errorState ? errorState.fileName : ""

    // Scrolls when the window is too low for it; the buttons wrap when it is too narrow.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 32)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(scroller.width - (scroller.width < 360 ? 32 : 48), 420)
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
        // Laid out from the end: the main action last in reading order, at the end of the row.
        Flow {
            id: buttons
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            WrappingButton {
                objectName: "startupErrorMoveAside"
                visible: !page.notWritable
                text: Lang.tr("移到一旁并从空白开始", "Move it aside and start empty")
                highlighted: true
                onClicked: page.errorState.moveAside()
            }
            WrappingButton {
                objectName: "startupErrorRetry"
                visible: page.notWritable
                text: Lang.tr("重试", "Try again")
                highlighted: true
                onClicked: page.errorState.retry()
            }
            WrappingButton {
                objectName: "startupErrorQuit"
                text: Lang.tr("退出", "Quit")
                flat: true
                onClicked: page.errorState.quit()
            }
        }
    }
    }

    // A button whose label wraps rather than leave the page.
    component WrappingButton: Button {
        id: button
        width: Math.min(implicitWidth, parent ? parent.width : implicitWidth)
        contentItem: Label {
            text: button.text
            font: button.font
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: !button.enabled ? button.Material.hintTextColor
                 : button.highlighted && !button.flat ? button.Material.primaryHighlightedTextColor
                 : button.Material.foreground
        }
    }
}
