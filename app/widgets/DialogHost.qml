import QtQuick
import QtQuick.Controls
import QuipstowStyle
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quipstow

// Shows the requests of a QmlDialogs presenter: confirm, text prompt, choice (dialog or bottom
// sheet), action sheet, pop-up menu and live sheets. Every popup answers exactly once.
Item {
    id: host
    anchors.fill: parent
    property QmlDialogs presenter: null
    property var openPopups: ({})

    function tr(zh, en) { return Lang.tr(zh, en) }

    Connections {
        target: host.presenter
        function onRequested(id, kind, spec) { host.show(id, kind, spec) }
        function onWithdrawn(id) {
            const p = host.openPopups[id]
            if (p) {
                p.answered = true
                delete host.openPopups[id]
                p.close()
            }
        }
    }

    function show(id, kind, spec) {
        let comp = null
        if (kind === "confirm") comp = confirmComp
        else if (kind === "prompt") comp = promptComp
        else if (kind === "choice") comp = spec.bottomSheet ? choiceSheetComp : choiceComp
        else if (kind === "actions") comp = actionsComp
        else if (kind === "menu") comp = menuComp
        else if (kind === "sheet") comp = spec.bottomSheet ? sheetComp : sheetDialogComp
        if (!comp) {
            presenter.complete(id, null)
            return
        }
        const p = comp.createObject(host, { requestId: id, spec: spec, host: host })
        if (!p) {
            presenter.complete(id, null)
            return
        }
        if (spec.key)
            p.objectName = spec.key
        openPopups[id] = p
        // A popup counts as a route while it opens and closes.
        const routes = presenter.routeObserver
        if (routes) {
            routes.didPush(p, host, true)
            // (opened is also the name of the property that turns true once it has opened)
            p.openedChanged.connect(() => { if (p.opened) routes.transitionFinished(p) })
            p.aboutToHide.connect(() => routes.didPop(p, host, true))
            p.closed.connect(() => routes.transitionFinished(p))
        }
        p.open()
    }

    function finish(popup, value) {
        if (popup.answered)
            return
        popup.answered = true
        delete openPopups[popup.requestId]
        if (presenter)
            presenter.complete(popup.requestId, value === undefined ? null : value)
        popup.close()
    }

    Component {
        id: confirmComp
        KeyboardAwareAlertDialog {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            title: spec.title
            onClosed: { d.host.finish(d, false); d.destroy() }
            Label {
                width: parent.width
                text: d.spec.text
                visible: text.length > 0
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: d.spec.textMaxLines > 0 ? d.spec.textMaxLines : 100000
                elide: Text.ElideRight
            }
            footer: DialogButtonBox {
                alignment: Qt.AlignRight
                Button {
                    objectName: "dialog-cancel"
                    visible: d.spec.cancellable !== false
                    flat: true
                    text: d.spec.cancelLabel || Lang.tr("取消", "Cancel")
                    onClicked: d.host.finish(d, false)
                }
                Button {
                    objectName: "dialog-ok"
                    flat: true
                    text: d.spec.okLabel || Lang.tr("确定", "OK")
                    Material.foreground: d.spec.destructive ? Material.color(Material.Red) : Material.accent
                    onClicked: d.host.finish(d, true)
                }
            }
        }
    }

    Component {
        id: promptComp
        KeyboardAwareAlertDialog {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            title: spec.title
            compactThreshold: spec.compactThreshold || 330
            readonly property bool canSubmit: field.text.trim().length > 0
            function submit() { if (canSubmit) d.host.finish(d, field.text.trim()) }
            onOpened: field.forceActiveFocus()
            onClosed: { d.host.finish(d, null); d.destroy() }
            RowLayout {
                width: parent.width
                TextField {
                    id: field
                    objectName: "dialog-field"
                    Layout.fillWidth: true
                    text: d.spec.initial
                    placeholderText: d.spec.hint
                    maximumLength: d.spec.maxLength > 0 ? d.spec.maxLength : 32767
                    selectByMouse: true
                    onAccepted: d.submit()
                }
                Label {
                    visible: text.length > 0
                    text: d.spec.suffix
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
            }
            Label {
                width: parent.width
                visible: d.spec.maxLength > 0
                horizontalAlignment: Text.AlignRight
                text: field.length + "/" + d.spec.maxLength
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
            Label {
                width: parent.width
                visible: text.length > 0
                text: d.spec.helperText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
            footer: DialogButtonBox {
                alignment: Qt.AlignRight
                Button {
                    objectName: "dialog-cancel"
                    flat: true
                    text: d.spec.cancelLabel || Lang.tr("取消", "Cancel")
                    onClicked: d.host.finish(d, null)
                }
                Button {
                    objectName: "dialog-ok"
                    flat: true
                    enabled: d.canSubmit
                    text: d.spec.okLabel || Lang.tr("确定", "OK")
                    onClicked: d.submit()
                }
            }
        }
    }

    Component {
        id: choiceComp
        KeyboardAwareAlertDialog {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            title: spec.title
            onClosed: { d.host.finish(d, null); d.destroy() }
            Label {
                width: parent.width
                visible: d.spec.options.length === 0
                text: d.spec.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Column {
                width: parent.width
                KeyNav.group: true
                Repeater {
                    model: d.spec.options
                    delegate: ChoiceRow {}
                    onItemAdded: (index, item) => item["chosen"].connect(value => d.host.finish(d, value))
                }
            }
            footer: DialogButtonBox {
                alignment: Qt.AlignRight
                Button {
                    objectName: "dialog-cancel"
                    flat: true
                    text: Lang.tr("取消", "Cancel")
                    onClicked: d.host.finish(d, null)
                }
            }
        }
    }

    Component {
        id: choiceSheetComp
        Drawer {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            edge: Qt.BottomEdge
            modal: true
            focus: true
            width: d.host.width
            height: Math.min(column.implicitHeight + 24, d.host.height * 0.7)
            onClosed: { d.host.finish(d, null); d.destroy() }
            Flickable {
                anchors.fill: parent
                contentHeight: column.implicitHeight
                clip: true
                Column {
                    id: column
                    width: parent.width
                    topPadding: 8
                    KeyNav.group: true
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 36; height: 4; radius: 2
                        color: Theme.onSurfaceVariant
                    }
                    Label {
                        width: parent.width
                        padding: 16
                        text: d.spec.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.weight: Font.Bold
                        visible: text.length > 0
                    }
                    Label {
                        width: parent.width
                        padding: 16
                        visible: d.spec.options.length === 0
                        text: d.spec.emptyText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Repeater {
                        model: d.spec.options
                        delegate: CheckedChoiceRow {}
                        onItemAdded: (index, item) =>
                            item["chosen"].connect(value => d.host.finish(d, value))
                    }
                }
            }
        }
    }

    Component {
        id: actionsComp
        Drawer {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            edge: Qt.BottomEdge
            modal: true
            focus: true
            width: d.host.width
            height: rows.implicitHeight + 16
            onClosed: { d.host.finish(d, null); d.destroy() }
            Column {
                id: rows
                width: parent.width
                topPadding: 8
                KeyNav.group: true
                Repeater {
                    model: d.spec.rows
                    delegate: ActionRow {}
                    onItemAdded: (index, item) => item["chosen"].connect(value => d.host.finish(d, value))
                }
            }
        }
    }

    Component {
        id: menuComp
        Menu {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            x: spec.x
            y: spec.y
            onClosed: { d.host.finish(d, null); d.destroy() }
            Repeater {
                model: d.spec.entries
                delegate: MenuRow {}
                onItemAdded: (index, item) => item["chosen"].connect(value => d.host.finish(d, value))
            }
        }
    }

    Component {
        id: sheetComp
        Drawer {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            edge: Qt.BottomEdge
            modal: true
            focus: true
            width: d.host.width
            height: d.host.height * (spec.heightRatio || 0.6)
            onClosed: { d.host.finish(d, null); d.destroy() }
            Loader {
                id: loader
                anchors.fill: parent
                source: d.spec.view
                onLoaded: item.sheetModel = d.spec.model
            }
            Connections {
                target: loader.item
                ignoreUnknownSignals: true
                function onFinished(result) { d.host.finish(d, result) }
            }
        }
    }

    Component {
        id: sheetDialogComp
        Popup {
            id: d
            property int requestId
            property var spec
            property bool answered: false
            property DialogHost host: null
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            focus: true
            padding: 0
            closePolicy: d.spec.dismissible === false ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
            width: Math.min(d.host.width - 32, 420)
            height: Math.min(loader.implicitHeight, d.host.height - 32)
            onClosed: { d.host.finish(d, null); d.destroy() }
            Loader {
                id: loader
                anchors.fill: parent
                source: d.spec.view
                onLoaded: item.sheetModel = d.spec.model
            }
            Connections {
                target: loader.item
                ignoreUnknownSignals: true
                function onFinished(result) { d.host.finish(d, result) }
            }
        }
    }

    // The rows of the lists above; each says which value was chosen.
    component ChoiceRow: ItemDelegate {
        id: choice
        focusPolicy: Qt.StrongFocus
        required property var modelData
        signal chosen(var value)
        objectName: "choice-" + choice.modelData.value
        width: parent ? parent.width : 0
        contentItem: Label {
            text: choice.modelData.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: choice.chosen(choice.modelData.value)
    }

    component CheckedChoiceRow: ItemDelegate {
        id: choice
        focusPolicy: Qt.StrongFocus
        KeyNav.preferred: choice.modelData.checked === true
        required property var modelData
        signal chosen(var value)
        objectName: "choice-" + choice.modelData.value
        width: parent ? parent.width : 0
        contentItem: RowLayout {
            Label {
                Layout.fillWidth: true
                text: choice.modelData.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            IconImage {
                visible: choice.modelData.checked
                source: Pal.icon("check")
                sourceSize.width: 18
                sourceSize.height: 18
                color: choice.Material.accent
            }
        }
        onClicked: choice.chosen(choice.modelData.value)
    }

    component ActionRow: ItemDelegate {
        id: action
        focusPolicy: Qt.StrongFocus
        required property var modelData
        signal chosen(var value)
        objectName: action.modelData.key
        width: parent ? parent.width : 0
        icon.source: action.modelData.icon ? Pal.icon(action.modelData.icon) : ""
        text: action.modelData.label
        Material.foreground: action.modelData.destructive ? Material.color(Material.Red) : undefined
        onClicked: action.chosen(action.modelData.value)
        contentItem: IconLabel {
            spacing: action.spacing
            mirrored: action.mirrored
            display: action.display
            alignment: action.modelData.centred ? Qt.AlignCenter : Qt.AlignLeft
            icon: action.icon
            text: action.text
            font: action.font
            color: action.enabled ? action.Material.foreground : action.Material.hintTextColor
        }
    }

    component MenuRow: MenuItem {
        id: entry
        required property var modelData
        signal chosen(var value)
        objectName: "menu-" + entry.modelData.value
        height: 48
        icon.source: entry.modelData.icon ? Pal.icon(entry.modelData.icon) : ""
        icon.width: 18
        icon.height: 18
        spacing: 10
        text: entry.modelData.label
        onTriggered: entry.chosen(entry.modelData.value)
    }
}
