import QtQuick
import Quipstow

// Dialogs and transient messages of the screens, above the pages of the frame.
Item {
    id: overlays
    anchors.fill: parent

    FrameOverlaySeams { id: seams }

    DialogHost {
        presenter: seams.dialogs
    }
    ToastHost {
        hub: seams.toasts
    }
}
