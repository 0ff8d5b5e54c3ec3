import QtQuick
import QtQuick.Controls
import QuipstowStyle

// Text in the type sizes the screens show (phrase tiles, the group line of search results, chips,
// sub-groups, the clipboard's records), laid out and never shown. Finding the fonts for a
// character of another script, or for one no font has, is slow the first time in each size, and
// the fonts are found apart for each script: an emoji after Latin text and one after Japanese text
// are looked up twice. Done here while the window is idle after start, one script of one size a
// step, it is not done when the user types the first letter of a search or opens a tab. Each
// size keeps a label, so that the fonts found for it stay cached.
Item {
    id: warmUp
    visible: false
    // Each script followed by symbols and emoji, as copied texts mix them.
    readonly property var texts: [
        "Aa ✅👋🙏📦 Aa", "Ёё ✅👋🙏📦 Ёё", "中文 ✅👋🙏📦 中文", "かな ✅👋🙏📦 かな", "カナ ✅👋🙏📦 カナ",
        "한글 ✅👋🙏📦 한글", "العربية ✅👋🙏📦 العربية", "हिन्दी ✅👋🙏📦 हिन्दी"
    ]
    readonly property var sizes: [14, 16, 12, 11, 13]
    property int step: 0

    Repeater {
        model: warmUp.sizes
        Label {
            required property int modelData
            required property int index
            font.pixelSize: modelData
            // This size's steps come after those of the sizes before it.
            text: {
                const at = warmUp.step - index * warmUp.texts.length
                return at < 0 ? "" : warmUp.texts[Math.min(at, warmUp.texts.length - 1)]
            }
        }
    }
    Timer {
        interval: 20
        repeat: true
        running: warmUp.step < warmUp.sizes.length * warmUp.texts.length - 1
        onTriggered: warmUp.step++
    }
}
