import QtQuick
import QuipstowStyle
import Quipstow

// One tab of the main shell: the tab's screen when its QML file is part of the program, an empty
// page otherwise. The screen gets its state (as `tab`), the shell's state, and whether it is shown.
// A screen is made the first time its tab is shown and then kept: the tab the shell opens on at
// once, any other in the background frame by frame (with a busy indicator meanwhile), so that
// opening a tab never holds the window up. The tabs' states live in the frame from the start.
Item {
    id: slot
    objectName: "tab-" + tabId
    required property int tabId
    property AppFrame frame: null
    readonly property bool isActiveTab: slot.frame !== null && slot.frame.shell.tab === slot.tabId
    // Set once the frame is known: a screen made after that is made in the background.
    property bool background: false

    // The screen's file, relative to the module, per tab id.
    readonly property var screenFiles: [
        "screens/phrases/PhrasesTab.qml",
        "screens/library/ImagesTab.qml",
        "screens/library/CloudSpaceTab.qml",
        "screens/clipboard/ClipboardTab.qml",
        "screens/settings/SettingsTab.qml"
    ]

    function load() {
        if (slot.frame === null || !slot.isActiveTab || loader.status !== Loader.Null)
            return
        const file = slot.screenFiles[slot.tabId]
        const state = slot.frame.tabState(slot.tabId)
        loader.asynchronous = slot.background
        if (state !== null && slot.frame.hasQml(file))
            loader.setSource("qrc:/qt/qml/Quipstow/" + file, { shellState: slot.frame.shell, tab: state })
        else
            loader.setSource("qrc:/qt/qml/Quipstow/screens/shell/EmptyTabPage.qml", { tabId: slot.tabId, frame: slot.frame })
    }
    function start() {
        load()
        if (slot.frame !== null)
            slot.background = true
    }
    onFrameChanged: start()
    onIsActiveTabChanged: load()
    Component.onCompleted: start()

    Loader {
        id: loader
        anchors.fill: parent
        // A screen made in the background has its items in the window before they are placed:
        // they stay unseen until the screen is whole.
        opacity: loader.status === Loader.Loading ? 0 : 1
    }
    Binding {
        target: loader.item
        property: "isActiveTab"
        value: slot.isActiveTab
        when: loader.item !== null && loader.item.hasOwnProperty("isActiveTab")
    }
    Loader {
        anchors.centerIn: parent
        active: loader.status === Loader.Loading
        sourceComponent: BusyIndicator { running: true }
    }
}
