import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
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
        sourceComponent: AccountScreen {
            gate: shellView.shell.accountGate
        }
    }

    Loader {
        id: tabs
        anchors.fill: parent
        active: shellView.shell.gateOpen
        sourceComponent: ColumnLayout {
            spacing: 0

            // Every tab is made once and kept; only the selected one is shown.
            StackLayout {
                id: stack
                objectName: "tabStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: shellView.shell.tab

                Repeater {
                    model: 5
                    delegate: TabSlot {
                        required property int index
                        tabId: index
                        frame: shellView.frame
                    }
                }
            }

            DesktopNavigation {
                Layout.fillWidth: true
                items: shellView.shell.navItems
                selected: shellView.shell.tab
                settingsDot: shellView.shell.settingsDot
                onSelect: id => shellView.shell.selectTab(id)
            }
        }
    }
}
