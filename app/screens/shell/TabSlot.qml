import QtQuick
import Quipstow

// One tab of the main shell: the tab's screen when its QML file is part of the program, an empty
// page otherwise. The screen gets the shell's state, its tab id and whether it is shown.
Item {
    id: slot
    objectName: "tab-" + tabId
    property int tabId
    property QtObject shellState
    readonly property bool isActiveTab: shellState !== null && shellState.tab === tabId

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
            if (AppCtx.hasQml(file))
                setSource("qrc:/qt/qml/Quipstow/" + file, { shellState: slot.shellState })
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
