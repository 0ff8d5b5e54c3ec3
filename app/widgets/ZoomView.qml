import QtQuick
import QtQuick.Controls

// Shows an item scaled to the view's width and lets the user zoom it from 1 to maxScale times:
// Ctrl + wheel, a pinch, or zoomBy() (the page's Ctrl + plus and minus). The zoomed item scrolls.
Item {
    id: view
    property Item content: null
    property real maxScale: 4
    property real zoom: 1
    // The scale at zoom 1: the item's width fills the view.
    readonly property real fit: view.content && view.content.width > 0 ? view.width / view.content.width : 1
    readonly property real shownWidth: view.content ? view.content.width * view.fit * view.zoom : 0
    readonly property real shownHeight: view.content ? view.content.height * view.fit * view.zoom : 0
    property real lastPinch: 1

    function zoomBy(factor) {
        view.zoom = Math.max(1, Math.min(view.maxScale, view.zoom * factor))
    }

    onContentChanged: if (view.content) view.content.parent = holder

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: Math.max(view.width, view.shownWidth)
        contentHeight: view.shownHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ScrollBar.horizontal: ScrollBar {}

        Item {
            id: holder
            width: view.content ? view.content.width : 0
            height: view.content ? view.content.height : 0
            x: Math.max(0, (view.width - view.shownWidth) / 2)
            transform: Scale {
                xScale: view.fit * view.zoom
                yScale: view.fit * view.zoom
            }
        }
    }
    WheelHandler {
        acceptedModifiers: Qt.ControlModifier
        onWheel: event => view.zoomBy(event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)
    }
    PinchHandler {
        target: null
        onActiveScaleChanged: {
            view.zoomBy(activeScale / view.lastPinch)
            view.lastPinch = activeScale
        }
        onActiveChanged: view.lastPinch = 1
    }
}
