import QtQuick
import QtQuick.Controls.impl
import Quipstow

// The trailing chevron of a settings row that opens a page; it points the other way in a
// right-to-left layout.
IconImage {
    id: chevron
    source: Pal.icon("chevron-right")
    sourceSize.width: 18
    sourceSize.height: 18
    color: SettingsColors.chevron
    mirror: chevron.LayoutMirroring.enabled
    Accessible.ignored: true
}
