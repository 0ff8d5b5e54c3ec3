import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// A help drawing enlarged: a usage card (zoom up to 4 times) or a sending drawing (up to 5 times).
// It fills the page's width and zooms with Ctrl + wheel, a pinch, or Ctrl + plus and minus.
Page {
    id: page
    objectName: "guide-zoom-page"
    property Navigator navigator: null
    property HelpGuidesState guide: null
    property string title
    // A usage card: its platform and method.
    property string platformId
    property string methodId
    // Otherwise a sending drawing, of Android (with the floating window) or of iPhone.
    property bool android: false
    readonly property bool card: page.methodId.length > 0

    background: Rectangle { color: SettingsColors.background }
    focus: true
    Component.onCompleted: page.forceActiveFocus()
    Keys.onEscapePressed: event => { event.accepted = true; if (page.navigator) page.navigator.pop() }
    Keys.onPressed: event => {
        if (!(event.modifiers & Qt.ControlModifier))
            return
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
            zoom.zoomBy(1.25)
        else if (event.key === Qt.Key_Minus)
            zoom.zoomBy(0.8)
        else
            return
        event.accepted = true
    }

    header: ToolBar {
        Material.background: SettingsColors.background
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            ToolButton {
                objectName: "settings-back"
                icon.source: Pal.icon("arrow-back")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.navigator.pop()
            }
            Label {
                objectName: "settings-bar-title"
                text: page.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                Layout.fillWidth: true
            }
        }
    }

    ZoomView {
        id: zoom
        anchors.fill: parent
        maxScale: page.card ? 4 : 5
        content: page.card ? cardDrawing : sendingDrawing
    }
    GuideCard {
        id: cardDrawing
        visible: page.card
        guide: page.guide
        platformId: page.platformId
        methodId: page.methodId
    }
    SendingGuideIllustration {
        id: sendingDrawing
        visible: !page.card
        width: 340
        android: page.android
    }
}
