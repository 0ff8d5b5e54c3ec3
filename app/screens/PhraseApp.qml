import QtQuick
import QuipstowStyle
import Quipstow

// The application frame: the navigation stack whose home is the main shell, and above it the
// dialogs and messages of the screens. Everything here goes when the language changes.
Item {
    id: frameView
    objectName: "phraseApp"
    required property AppFrame frame

    function pushPage(url, properties) {
        return stack.push(url, properties || {})
    }
    function popPage() {
        stack.pop()
    }
    function popToHome() {
        stack.pop(null)
    }

    StackView {
        id: stack
        objectName: "appNavigator"
        anchors.fill: parent
        initialItem: KeyboardCloudLinkHost {
            MainShell {
                anchors.fill: parent
                frame: frameView.frame
            }
        }
    }

    // The window's shortcuts; ShellKeys decides where each applies. Dialogs, sheets and menus keep
    // their keys: a shortcut does not fire while one is open.
    TabShortcut { position: 0; keys: frameView.frame.keys }
    TabShortcut { position: 1; keys: frameView.frame.keys }
    TabShortcut { position: 2; keys: frameView.frame.keys }
    TabShortcut { position: 3; keys: frameView.frame.keys }
    TabShortcut { position: 4; keys: frameView.frame.keys }
    Shortcut {
        sequence: "Ctrl+F"
        autoRepeat: false
        onActivated: frameView.frame.keys.focusSearch()
    }
    Shortcut {
        sequence: "Ctrl+N"
        autoRepeat: false
        onActivated: frameView.frame.keys.newPhrase()
    }
    Shortcut {
        sequence: "Escape"
        autoRepeat: false
        onActivated: frameView.frame.keys.back()
    }

    DialogHost {
        presenter: frameView.frame.dialogs
    }

    ToastHost {
        hub: frameView.frame.toasts
    }

    // Once the first frame is out, in the background: the type sizes of the first search's
    // results, their group line and the phrases' text (FontWarmUp), then every group's line as a
    // result shows it. Emoji only in the group line's size: warmed in the text's size too they kept
    // 3 MiB more and did not make the first key quicker.
    Loader {
        id: fontWarmUp
        asynchronous: true
        active: false
        sourceComponent: FontWarmUp {
            sizes: [11, 14]
            symbolSizes: [11]
        }
        onLoaded: fontWarmUp.item.lines = frameView.frame.phrasesTab.groupLines()
    }
    Connections {
        target: frameView.Window.window
        enabled: !fontWarmUp.active
        function onFrameSwapped() { fontWarmUp.active = true }
    }

    Component.onCompleted: frameView.frame.attach(frameView)

    // Ctrl+1…5: the tab at that place of the bottom bar.
    component TabShortcut: Shortcut {
        id: tabShortcut
        required property int position
        required property ShellKeys keys
        sequence: "Ctrl+" + (tabShortcut.position + 1)
        autoRepeat: false
        onActivated: tabShortcut.keys.selectTabAt(tabShortcut.position)
    }
    // Dialogs still open belong to this frame: they close with it, answering "none".
    Component.onDestruction: {
        if (frameView.frame.dialogs)
            frameView.frame.dialogs.dismissAll()
    }
}
