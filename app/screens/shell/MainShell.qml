import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quipstow

// The main shell: the sign-in gate, or the five tabs above the bottom navigation.
Item {
    id: shellView
    objectName: "mainShell"

    MainShellState {
        id: shell
    }

    Loader {
        id: gate
        anchors.fill: parent
        active: !shell.gateOpen
        sourceComponent: AccountScreen {
            gate: AccountGateState {}
        }
    }

    Loader {
        id: tabs
        anchors.fill: parent
        active: shell.gateOpen
        sourceComponent: ColumnLayout {
            spacing: 0

            // Every tab is made once and kept; only the selected one is shown.
            StackLayout {
                id: stack
                objectName: "tabStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: shell.tab

                Repeater {
                    model: 5
                    delegate: TabSlot {
                        required property int index
                        tabId: index
                        shellState: shell
                    }
                }
            }

            DesktopNavigation {
                Layout.fillWidth: true
                items: shell.navItems
                selected: shell.tab
                settingsDot: shell.settingsDot
                onSelect: id => shell.selectTab(id)
            }
        }
    }
}
