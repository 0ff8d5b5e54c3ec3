import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M

// Tool buttons with a label read in sentence case, like the app's other buttons.
M.ToolButton {
    font.capitalization: Font.MixedCase
}
