import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// The row of file actions under a library item: copy, drag out, send, show in folder, then rename,
// move and delete when their handlers are given (functions without arguments).
Item {
    id: bar

    property FileActionRunner runner
    property var renameHandler: null
    property var moveHandler: null
    property var deleteHandler: null
    property real insets: 0

    readonly property var sendSpecs: FileSendActions.sendSpecs()
    readonly property var manageSpecs: FileSendActions.manageSpecs()

    implicitWidth: flow.implicitWidth + 2 * insets
    implicitHeight: flow.implicitHeight + 2 * insets

    component ActionButton: Button {
        property var spec
        property color tint: Material.primary
        objectName: "file-action-" + spec.id
        flat: true
        icon.source: Pal.icon(spec.icon)
        icon.color: tint
        text: spec.label
        display: AbstractButton.TextBesideIcon
        Material.foreground: tint
    }

    Flow {
        id: flow
        anchors.fill: parent
        anchors.margins: bar.insets
        spacing: 4
        // One stop for the keyboard; the arrows move between the actions.
        KeyNav.group: true

        ActionButton {
            spec: bar.sendSpecs[0]
            onClicked: if (bar.runner) bar.runner.copy()
        }
        FileDragSource {
            runner: bar.runner
            onHintRequested: if (bar.runner) bar.runner.dragHint()
            ActionButton {
                spec: bar.sendSpecs[1]
                onClicked: if (bar.runner) bar.runner.dragHint()
            }
        }
        ActionButton {
            spec: bar.sendSpecs[2]
            onClicked: if (bar.runner) bar.runner.share()
        }
        ActionButton {
            spec: bar.sendSpecs[3]
            onClicked: if (bar.runner) bar.runner.reveal()
        }
        ActionButton {
            spec: bar.manageSpecs[0]
            onClicked: { const handler = bar.renameHandler; if (handler) handler() }
        }
        ActionButton {
            spec: bar.manageSpecs[1]
            onClicked: { const handler = bar.moveHandler; if (handler) handler() }
        }
        ActionButton {
            spec: bar.manageSpecs[2]
            tint: "#E5484D"
            onClicked: { const handler = bar.deleteHandler; if (handler) handler() }
        }
    }
}
