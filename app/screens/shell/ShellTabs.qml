import QtQuick
import QtQuick.Layouts
import Quipstow

// The five tabs of the main shell above the bottom navigation. Every tab is made once and kept;
// only the selected one is shown.
ColumnLayout {
    id: tabsView
    // The frame's states, handed in by the shell.
    property AppFrame frame: null
    spacing: 0

    StackLayout {
        objectName: "tabStack"
        Layout.fillWidth: true
        Layout.fillHeight: true
        currentIndex: tabsView.frame ? tabsView.frame.shell.tab : 0

        TabSlot {
            tabId: 0
            frame: tabsView.frame
        }
        TabSlot {
            tabId: 1
            frame: tabsView.frame
        }
        TabSlot {
            tabId: 2
            frame: tabsView.frame
        }
        TabSlot {
            tabId: 3
            frame: tabsView.frame
        }
        TabSlot {
            tabId: 4
            frame: tabsView.frame
        }
    }

    DesktopNavigation {
        Layout.fillWidth: true
        items: tabsView.frame ? tabsView.frame.shell.navItems : [0, 1, 2, 3, 4]
        selected: tabsView.frame ? tabsView.frame.shell.tab : 0
        settingsDot: tabsView.frame ? tabsView.frame.shell.settingsDot : false
        onSelect: id => { if (tabsView.frame) tabsView.frame.shell.selectTab(id) }
    }
}
