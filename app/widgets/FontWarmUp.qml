import QtQuick
import QtQuick.Controls
import QuipstowStyle

// Text in the type sizes the screens show only later (the group line of search results, chips,
// sub-groups, the clipboard's records), laid out once and never shown. Finding the fonts for a
// character of another script, or for one no font has, is slow the first time in each size:
// done here while the window is idle after start, it is not done when the user types the first
// letter of a search or opens a tab.
Item {
    visible: false
    Repeater {
        model: [11, 12, 13, 16]
        Label {
            required property int modelData
            font.pixelSize: modelData
            text: "Aa Ёё 中文 かな 한 العربية हिन्दी ✅👋"
        }
    }
}
