import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow
import QuipstowCompanion

// The companion keyboard's setup guide: an introduction and one card per setting. As the
// first-run guide it has no back arrow and ends with a finish button; leaving it marks it seen.
Page {
    id: page
    objectName: "setup-guide"
    required property SetupGuideScreenState guide
    focus: true

    background: Rectangle { color: page.Material.backgroundColor }
    Keys.onEscapePressed: page.guide.back()

    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            spacing: 0
            ToolButton {
                objectName: "setup-guide-back"
                visible: !page.guide.firstRun
                icon.source: Pal.icon("arrow-back")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.guide.back()
            }
            Label {
                objectName: "setup-guide-title"
                Layout.fillWidth: true
                Layout.leftMargin: page.guide.firstRun ? 16 : 0
                text: page.guide.title
                elide: Text.ElideRight
                color: page.Material.foreground
                font.pixelSize: 18
            }
        }
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentHeight: readable.height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ReadableWidth {
            id: readable
            width: scroll.width
            maxWidth: 640
            height: column.implicitHeight + 24
            ColumnLayout {
                id: column
                x: 12
                width: parent.width - 24
                spacing: 12

                Rectangle {
                    objectName: "setup-intro"
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: introText.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g, Theme.primaryContainer.b, 0.5)
                    Label {
                        id: introText
                        anchors.fill: parent
                        anchors.margins: 12
                        text: page.guide.intro
                        wrapMode: Text.Wrap
                    }
                }
                Repeater {
                    model: page.guide.steps
                    delegate: StepCard {
                        Layout.fillWidth: true
                    }
                    onItemAdded: (index, item) => item["guide"] = page.guide
                }
                Button {
                    objectName: "setup-finish"
                    Layout.fillWidth: true
                    visible: page.guide.firstRun
                    highlighted: true
                    text: Lang.tr("完成，开始使用", "Done, start using")
                    onClicked: page.guide.finishGuide()
                }
                Label {
                    Layout.fillWidth: true
                    visible: !page.guide.firstRun
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    opacity: 0.6
                    text: Lang.tr("设置被关掉后，随时可以回到这一页重新开启。",
                                  "If a setting gets turned off, come back to this page to enable it again.")
                }
            }
        }
    }
}
