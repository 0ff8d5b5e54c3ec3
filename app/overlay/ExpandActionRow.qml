import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QuipstowOverlay

// The line of text actions under an open phrase card: one row when the labels fit (their font
// shrunk to 85 % at most), else two rows. Each action takes a share of its row by its label's
// width and shrinks, never grows, when the share is too narrow. The rows are packed to the end
// (alignEnd) or spread with equal space around each action.
Item {
    id: row
    // [{label, key, color (optional)}]
    property var actions: []
    property color defaultColor: "#2F6FDE"
    property bool alignEnd: false
    property real fontSize: 15
    property real padding: 10
    signal triggered(string key)

    readonly property var widths: row.actions.map(a => metrics.advanceWidth(a.label))
    readonly property var plan: OverlayLayout.planRows(row.widths, 2 * row.padding, row.width - 1)
    readonly property real lineHeight: row.fontSize * row.plan.scale + 14 + 8

    // x and width of each action of a row of indices, and whether it had to shrink.
    function placed(indices) {
        const natural = [], flexes = []
        let flexSum = 0
        for (const i of indices) {
            natural.push(row.widths[i] * row.plan.scale + 2 * row.padding)
            const f = OverlayLayout.flex(row.widths[i])
            flexes.push(f)
            flexSum += f
        }
        const sizes = natural.map((n, k) => Math.min(n, row.width * flexes[k] / flexSum))
        const left = row.width - sizes.reduce((a, b) => a + b, 0)
        const gap = row.alignEnd ? 0 : left / indices.length
        let x = row.alignEnd ? left : gap / 2
        const out = []
        for (let k = 0; k < sizes.length; ++k) {
            out.push({ x: x, width: sizes[k], squeezed: sizes[k] < natural[k] - 0.5 })
            x += sizes[k] + gap
        }
        return out
    }

    implicitHeight: rows.implicitHeight

    FontMetrics {
        id: metrics
        font.pixelSize: row.fontSize
    }

    Column {
        id: rows
        width: row.width
        Repeater {
            model: row.plan.rows
            delegate: Line {}
            onItemAdded: (index, item) => item["row"] = row
        }
    }

    // One row of actions: the indices of `modelData`.
    component Line: Item {
        id: line
        required property var modelData
        property ExpandActionRow row: null
        readonly property var places: line.row ? line.row.placed(line.modelData) : []
        width: line.row ? line.row.width : 0
        height: line.row ? line.row.lineHeight : 0
        Repeater {
            model: line.modelData
            delegate: Action {}
            onItemAdded: (index, item) => item["line"] = line
        }
    }

    // One action: its label in its colour, a tap triggers its key.
    component Action: AbstractButton {
        id: action
        required property int modelData
        required property int index
        property Line line: null
        readonly property ExpandActionRow row: action.line ? action.line.row : null
        readonly property var spec: action.row ? action.row.actions[action.modelData] : ({ label: "", key: "" })
        readonly property var place: action.line && action.index < action.line.places.length
                                     ? action.line.places[action.index] : ({ x: 0, width: 0, squeezed: false })
        objectName: action.spec.key
        x: action.place.x
        width: action.place.width
        height: action.line ? action.line.height : 0
        leftPadding: action.row ? action.row.padding : 0
        rightPadding: action.leftPadding
        topPadding: 7
        bottomPadding: 7
        background: null
        Accessible.name: action.spec.label
        ToolTip.visible: hovered
        ToolTip.text: action.spec.label
        contentItem: Label {
            text: action.spec.label
            color: action.spec.color !== undefined ? action.spec.color : (action.row ? action.row.defaultColor : "#2F6FDE")
            font.pixelSize: action.row ? action.row.fontSize * action.row.plan.scale : 15
            fontSizeMode: action.place.squeezed ? Text.HorizontalFit : Text.FixedSize
            minimumPixelSize: 6
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }
        onClicked: if (action.row) action.row.triggered(action.spec.key)
    }
}
