import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material as M
import Quipstow

// Pages: the title bar, the content and the bottom bar stand in this order among the page's
// children, whatever order they were made in, so that Tab goes through them as they are read.
M.Page {
    id: control
    KeyNav.readingOrder: [control.header, control.contentItem, control.footer]
}
