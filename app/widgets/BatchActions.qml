import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// Title-bar controls of batch mode: the "Batch" button, then "Select all"/"Deselect all" and "Done".
RowLayout {
    id: actions
    property BatchSelection selection
    property bool busy: false
    signal startRequested()
    signal changed()
    spacing: 0

    ToolButton {
        objectName: "batch-start"
        visible: !actions.selection || !actions.selection.active
        enabled: !actions.busy
        implicitWidth: 48
        implicitHeight: 48
        icon.source: Pal.icon("stacked")
        ToolTip.visible: hovered
        ToolTip.text: Lang.tr("批量", "Batch")
        Accessible.name: Lang.tr("批量", "Batch")
        Accessible.role: Accessible.Button
        onClicked: actions.startRequested()
    }
    ToolButton {
        objectName: "batch-select-all"
        visible: actions.selection && actions.selection.active
        enabled: !actions.busy
        text: actions.selection && actions.selection.allSelected ? Lang.tr("取消全选", "Deselect all")
                                                               : Lang.tr("全选", "Select all")
        onClicked: { actions.selection.toggleAll(); actions.changed() }
    }
    ToolButton {
        objectName: "batch-done"
        visible: actions.selection && actions.selection.active
        enabled: !actions.busy
        text: Lang.tr("完成", "Done")
        onClicked: { actions.selection.finish(); actions.changed() }
    }
}
