import Quipstow

// Tab 1: the image library.
LibraryScreen {
    objectName: "images-tab"
}
