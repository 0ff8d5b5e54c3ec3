import QtQuick
import Quipstow

// One tab of the main shell: the tab's screen when its QML file is part of the program, an empty
// page otherwise. The screen gets its state (as `tab`), the shell's state, and whether it is shown.
Item {
    id: slot
    objectName: "tab-" + tabId
    required property int tabId
    property AppFrame frame: null
    readonly property bool isActiveTab: slot.frame !== null && slot.frame.shell.tab === slot.tabId

    // The screen's file, relative to the module, per tab id.
    readonly property var screenFiles: [
        "screens/phrases/PhrasesTab.qml",
        "screens/library/ImagesTab.qml",
        "screens/library/CloudSpaceTab.qml",
        "screens/clipboard/ClipboardTab.qml",
        "screens/settings/SettingsTab.qml"
    ]

    // Made once the frame is known.
    function load() {
        if (slot.frame === null || loader.status !== Loader.Null)
            return
        const file = slot.screenFiles[slot.tabId]
        const state = slot.frame.tabState(slot.tabId)
        if (state !== null && slot.frame.hasQml(file))
            loader.setSource("qrc:/qt/qml/Quipstow/" + file, { shellState: slot.frame.shell, tab: state })
        else
            loader.setSource("qrc:/qt/qml/Quipstow/screens/shell/EmptyTabPage.qml", { tabId: slot.tabId, frame: slot.frame })
    }
    onFrameChanged: load()
    Component.onCompleted: load()

    Loader {
        id: loader
        anchors.fill: parent
    }
    Binding {
        target: loader.item
        property: "isActiveTab"
        value: slot.isActiveTab
        when: loader.item !== null && loader.item.hasOwnProperty("isActiveTab")
    }
}
