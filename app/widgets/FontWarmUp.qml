import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// Text of each script in the given type sizes, laid out and never shown. Finding and opening the
// fonts of another script is slow the first time in each size (the Chinese and Korean fonts most):
// done here while the window is idle, one script of one size a step, it is not done when the user
// types the first letter of a search. Each size keeps a label, so that the fonts found for it stay
// cached. In the sizes given as symbolSizes each script is followed by symbols and emoji, as copied
// texts mix them: where no emoji font is installed, Qt looks through every installed font for
// them, apart for each script and size, and keeps what it read of each (about a third of a
// megabyte a script and size), so only the sizes whose look-up the first search would otherwise
// wait for are warmed with them. Then the given lines are drawn whole, in lineSize, as a view
// shows them: the runs of script a whole line is split into, and the glyphs' pictures, are not
// those of the sample texts.
Item {
    id: warmUp
    visible: false
    // One text a script.
    readonly property var texts: [
        "Aa Aa", "Ёё Ёё", "中文 中文", "かな かな", "カナ カナ", "한글 한글", "العربية العربية", "हिन्दी हिन्दी"
    ]
    // The same with symbols and emoji between the script's letters.
    readonly property var symbolTexts: [
        "Aa ✅👋🙏📦 Aa", "Ёё ✅👋🙏📦 Ёё", "中文 ✅👋🙏📦 中文", "かな ✅👋🙏📦 かな", "カナ ✅👋🙏📦 カナ",
        "한글 ✅👋🙏📦 한글", "العربية ✅👋🙏📦 العربية", "हिन्दी ✅👋🙏📦 हिन्दी"
    ]
    // The type sizes, in the order they are warmed.
    required property var sizes
    // Those of the sizes warmed with symbols and emoji.
    property var symbolSizes: []
    property int step: 0
    readonly property int lastStep: warmUp.sizes.length * warmUp.texts.length - 1
    // Texts drawn whole once the scripts are done, in the size lineSize.
    property var lines: []
    property int lineSize: 11

    Repeater {
        model: warmUp.sizes
        Label {
            required property int modelData
            required property int index
            font.pixelSize: modelData
            // This size's steps come after those of the sizes before it.
            text: {
                const at = warmUp.step - index * warmUp.texts.length
                const texts = warmUp.symbolSizes.includes(modelData) ? warmUp.symbolTexts : warmUp.texts
                return at < 0 ? "" : texts[Math.min(at, texts.length - 1)]
            }
        }
    }
    Timer {
        interval: 20
        repeat: true
        running: warmUp.step < warmUp.lastStep
        onTriggered: warmUp.step++
    }
    // Only its font is used: the style's font for a label in that size.
    Label {
        id: lineLabel
        font.pixelSize: warmUp.lineSize
    }
    LineWarmUp {
        font: lineLabel.font
        lines: warmUp.lines
        active: warmUp.step >= warmUp.lastStep
    }
}
