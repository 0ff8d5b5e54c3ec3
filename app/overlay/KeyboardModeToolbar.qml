import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow
import QuipstowOverlay

// The round-button mode bar, 56 high: the modes of `modes` (with Add and Back to the app behind
// four modes), the selected one highlighted. Buttons are spread across the width.
Item {
    id: bar
    property var modes: []
    property int selected: 0
    // [{label}]: the first is offered as id 5, the second as id 4.
    property var actions: []
    readonly property bool dark: bar.Material.theme === Material.Dark
    readonly property var layout: OverlayLayout.modeBar(bar.modes, bar.actions.length, bar.width)
    signal modeSelected(int mode)
    signal actionTapped(int index)

    // What a button stands for: the mode's name or the action's label.
    function labelOf(id) {
        if (id === 5)
            return bar.actions[0].label
        if (id === 4)
            return bar.actions[1].label
        return NavIcons.label(id)
    }

    implicitHeight: 56

    Repeater {
        model: bar.layout.ids
        delegate: ModeKey {}
        onItemAdded: (index, item) => item["bar"] = bar
    }

    component ModeKey: AbstractButton {
        id: key
        required property int modelData
        required property int index
        property KeyboardModeToolbar bar: null
        readonly property bool isSelected: key.bar !== null && key.modelData < 4 && key.modelData === key.bar.selected
        readonly property real diameter: key.bar ? key.bar.layout.diameter : 0
        objectName: "mode-" + key.modelData
        x: key.bar ? key.bar.layout.centres[key.index] - 22 : 0
        y: 6
        width: 44
        height: 44
        Accessible.name: key.bar ? key.bar.labelOf(key.modelData) : ""
        Accessible.role: Accessible.Button
        Accessible.selected: key.isSelected
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        background: null
        contentItem: Item {
            Rectangle {
                anchors.centerIn: parent
                width: key.diameter
                height: key.diameter
                radius: key.diameter / 2
                color: key.isSelected ? "#2F6FDE" : (key.bar && key.bar.dark ? "#3A404C" : "#E6EAF1")
            }
            GlyphIcon {
                anchors.centerIn: parent
                width: key.diameter / 2
                height: key.diameter / 2
                glyph: NavIcons.modeGlyph(key.modelData)
                color: key.isSelected ? "white" : (key.bar && key.bar.dark ? "#9DBBFF" : "#1F3A6B")
            }
        }
        onClicked: {
            if (!key.bar)
                return
            if (key.modelData < 4)
                key.bar.modeSelected(key.modelData)
            else
                key.bar.actionTapped(key.modelData === 5 ? 0 : 1)
        }
    }
}
