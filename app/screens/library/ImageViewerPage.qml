import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// The full-window viewer of one picture: the wheel zooms about the pointer, a drag pans a zoomed
// picture (at scale 1 it drags the file out), + - 0 and the arrows do the same from the keyboard.
Page {
    id: page
    objectName: "image-viewer"
    required property ImageViewerState viewer
    focus: true

    background: Rectangle { color: page.Material.backgroundColor }

    Keys.onPressed: (event) => { event.accepted = page.viewer.handleKey(event.key, event.modifiers) }

    // The back control stays when the item is gone (a sync removed it): the way out of the page.
    header: ToolBar {
        Material.background: page.Material.backgroundColor
        Material.elevation: 0
        RowLayout {
            anchors.fill: parent
            spacing: 0
            ToolButton {
                objectName: "image-viewer-back"
                icon.source: Pal.icon("arrow-back")
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("返回", "Back")
                Accessible.name: ToolTip.text
                onClicked: page.viewer.close()
            }
            Label {
                objectName: "image-viewer-title"
                Layout.fillWidth: true
                text: page.viewer.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 18
            }
            ToolButton {
                objectName: "image-viewer-zoom-out"
                visible: page.viewer.present
                icon.source: Pal.icon("zoom-out")
                enabled: page.viewer.scale > 1
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("缩小", "Zoom out")
                onClicked: page.viewer.zoomBy(0.8)
            }
            ToolButton {
                objectName: "image-viewer-zoom-in"
                visible: page.viewer.present
                icon.source: Pal.icon("zoom-in")
                enabled: page.viewer.scale < 5
                ToolTip.visible: hovered
                ToolTip.text: Lang.tr("放大", "Zoom in")
                onClicked: page.viewer.zoomBy(1.25)
            }
        }
    }

    footer: Pane {
        visible: page.viewer.present
        padding: 4
        FileActionBar {
            objectName: "image-viewer-actions"
            width: parent.width
            runner: page.viewer.runner
            renameHandler: () => page.viewer.rename()
            moveHandler: () => page.viewer.move()
            deleteHandler: () => page.viewer.remove()
        }
    }

    Item {
        id: view
        objectName: "image-viewer-view"
        anchors.fill: parent
        clip: true
        visible: page.viewer.present
        onWidthChanged: geometry()
        onHeightChanged: geometry()
        function geometry() { page.viewer.setGeometry(view.width, view.height, picture.paintedWidth, picture.paintedHeight) }

        Image {
            id: picture
            objectName: "image-viewer-picture"
            // Never larger than the picture itself: a small one is not blown up.
            width: Math.min(view.width, Math.max(1, picture.implicitWidth))
            height: Math.min(view.height, Math.max(1, picture.implicitHeight))
            x: (view.width - width) / 2 + page.viewer.offsetX
            y: (view.height - height) / 2 + page.viewer.offsetY
            scale: page.viewer.scale
            source: page.viewer.source
            fillMode: Image.PreserveAspectFit
            autoTransform: true
            asynchronous: true
            smooth: true
            mipmap: true
            onPaintedWidthChanged: view.geometry()
            onPaintedHeightChanged: view.geometry()
        }

        // At scale 1 a press and move drags the file out of the window.
        FileDragSource {
            objectName: "image-viewer-drag"
            anchors.centerIn: parent
            width: picture.paintedWidth
            height: picture.paintedHeight
            visible: page.viewer.dragOut
            runner: page.viewer.runner
        }
        // Zoomed in, the same gesture pans.
        MouseArea {
            objectName: "image-viewer-pan"
            anchors.fill: parent
            visible: !page.viewer.dragOut
            property point last
            cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
            onPressed: (mouse) => { last = Qt.point(mouse.x, mouse.y); page.forceActiveFocus() }
            onPositionChanged: (mouse) => {
                page.viewer.panBy(mouse.x - last.x, mouse.y - last.y)
                last = Qt.point(mouse.x, mouse.y)
            }
        }
        WheelHandler {
            target: null
            acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
            onWheel: (event) => {
                const steps = event.angleDelta.y / 120
                if (steps !== 0)
                    page.viewer.zoomAt(Math.pow(1.25, steps), event.x, event.y)
            }
        }
    }
}
