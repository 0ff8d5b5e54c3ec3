import Quipstow

// Tab 2: the document library.
LibraryScreen {
    objectName: "cloud-tab"
}
