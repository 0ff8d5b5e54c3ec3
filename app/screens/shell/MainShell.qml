import QtQuick
import Quipstow

// The main shell: the sign-in gate, or the five tabs above the bottom navigation.
Item {
    id: shellView
    objectName: "mainShell"
    required property AppFrame frame
    readonly property MainShellState shell: frame.shell

    Loader {
        id: gate
        anchors.fill: parent
        active: !shellView.shell.gateOpen
        sourceComponent: AccountScreen {}
    }
    Binding {
        target: gate.item
        property: "screen"
        value: shellView.shell.accountGate
        when: gate.item !== null
    }

    Loader {
        id: tabs
        anchors.fill: parent
        active: shellView.shell.gateOpen
        sourceComponent: ShellTabs {}
    }
    Binding {
        target: tabs.item
        property: "frame"
        value: shellView.frame
        when: tabs.item !== null
    }
}
