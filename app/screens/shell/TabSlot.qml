import QtQuick
import Quipstow

// One tab of the main shell: the tab's screen when its QML file is part of the program, an empty
// page otherwise. The screen gets its state (as `tab`), the shell's state, and whether it is shown.
Item {
    id: slot
    objectName: "tab-" + tabId
    required property int tabId
    required property AppFrame frame
    readonly property bool isActiveTab: frame.shell.tab === tabId

    // The screen's file, relative to the module, per tab id.
    readonly property var screenFiles: [
        "screens/phrases/PhrasesTab.qml",
        "screens/library/ImagesTab.qml",
        "screens/library/CloudSpaceTab.qml",
        "screens/clipboard/ClipboardTab.qml",
        "screens/settings/SettingsTab.qml"
    ]

    Loader {
        id: loader
        anchors.fill: parent
        Component.onCompleted: {
            const file = slot.screenFiles[slot.tabId]
            const state = slot.frame.tabState(slot.tabId)
            if (state !== null && slot.frame.hasQml(file))
                setSource("qrc:/qt/qml/Quipstow/" + file, { shellState: slot.frame.shell, tab: state })
            else
                setSource("qrc:/qt/qml/Quipstow/screens/shell/EmptyTabPage.qml", { tabId: slot.tabId })
        }
        Binding {
            target: loader.item
            property: "isActiveTab"
            value: slot.isActiveTab
            when: loader.item !== null && loader.item.hasOwnProperty("isActiveTab")
        }
    }
}
