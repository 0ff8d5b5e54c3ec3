import QtQuick

// Home of the application frame. It shows its child unchanged; the companion keyboard's
// cloud-space hand-over it would listen for exists only in phone builds.
Item {
    objectName: "keyboardCloudLinkHost"
}
