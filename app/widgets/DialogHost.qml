import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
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
        const p = comp.createObject(host, { requestId: id, spec: spec })
        if (!p) {
            presenter.complete(id, null)
            return
        }
        if (spec.key)
            p.objectName = spec.key
        openPopups[id] = p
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
            title: spec.title
            onClosed: { host.finish(d, false); d.destroy() }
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
                    flat: true
                    text: d.spec.cancelLabel || host.tr("取消", "Cancel")
                    onClicked: host.finish(d, false)
                }
                Button {
                    objectName: "dialog-ok"
                    flat: true
                    text: d.spec.okLabel || host.tr("确定", "OK")
                    Material.foreground: d.spec.destructive ? Material.color(Material.Red) : Material.accent
                    onClicked: host.finish(d, true)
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
            title: spec.title
            compactThreshold: spec.compactThreshold || 330
            readonly property bool canSubmit: field.text.trim().length > 0
            function submit() { if (canSubmit) host.finish(d, field.text.trim()) }
            onOpened: field.forceActiveFocus()
            onClosed: { host.finish(d, null); d.destroy() }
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
                    color: Material.hintTextColor
                }
            }
            Label {
                width: parent.width
                visible: d.spec.maxLength > 0
                horizontalAlignment: Text.AlignRight
                text: field.length + "/" + d.spec.maxLength
                color: Material.hintTextColor
                font.pixelSize: 12
            }
            Label {
                width: parent.width
                visible: text.length > 0
                text: d.spec.helperText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Material.hintTextColor
                font.pixelSize: 12
            }
            footer: DialogButtonBox {
                alignment: Qt.AlignRight
                Button {
                    objectName: "dialog-cancel"
                    flat: true
                    text: d.spec.cancelLabel || host.tr("取消", "Cancel")
                    onClicked: host.finish(d, null)
                }
                Button {
                    objectName: "dialog-ok"
                    flat: true
                    enabled: d.canSubmit
                    text: d.spec.okLabel || host.tr("确定", "OK")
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
            title: spec.title
            onClosed: { host.finish(d, null); d.destroy() }
            Label {
                width: parent.width
                visible: d.spec.options.length === 0
                text: d.spec.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Repeater {
                model: d.spec.options
                ItemDelegate {
                    required property var modelData
                    objectName: "choice-" + modelData.value
                    width: parent ? parent.width : 0
                    contentItem: Label {
                        text: modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    onClicked: host.finish(d, modelData.value)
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
            edge: Qt.BottomEdge
            modal: true
            width: host.width
            height: Math.min(column.implicitHeight + 24, host.height * 0.7)
            onClosed: { host.finish(d, null); d.destroy() }
            Flickable {
                anchors.fill: parent
                contentHeight: column.implicitHeight
                clip: true
                Column {
                    id: column
                    width: parent.width
                    topPadding: 8
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 36; height: 4; radius: 2
                        color: Material.hintTextColor
                    }
                    Label {
                        width: parent.width
                        padding: 16
                        text: d.spec.title
                        textFormat: Text.PlainText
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
                        ItemDelegate {
                            required property var modelData
                            objectName: "choice-" + modelData.value
                            width: column.width
                            contentItem: RowLayout {
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                IconImage {
                                    visible: modelData.checked
                                    source: Pal.icon("check")
                                    sourceSize: Qt.size(18, 18)
                                    color: Material.accent
                                }
                            }
                            onClicked: host.finish(d, modelData.value)
                        }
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
            edge: Qt.BottomEdge
            modal: true
            width: host.width
            height: rows.implicitHeight + 16
            onClosed: { host.finish(d, null); d.destroy() }
            Column {
                id: rows
                width: parent.width
                topPadding: 8
                Repeater {
                    model: d.spec.rows
                    ItemDelegate {
                        required property var modelData
                        objectName: modelData.key
                        width: rows.width
                        icon.source: modelData.icon ? Pal.icon(modelData.icon) : ""
                        text: modelData.label
                        Material.foreground: modelData.destructive ? Material.color(Material.Red) : undefined
                        onClicked: host.finish(d, modelData.value)
                    }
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
            x: spec.x
            y: spec.y
            onClosed: { host.finish(d, null); d.destroy() }
            Repeater {
                model: d.spec.entries
                MenuItem {
                    required property var modelData
                    objectName: "menu-" + modelData.value
                    height: 48
                    icon.source: modelData.icon ? Pal.icon(modelData.icon) : ""
                    icon.width: 18
                    icon.height: 18
                    spacing: 10
                    text: modelData.label
                    onTriggered: host.finish(d, modelData.value)
                }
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
            edge: Qt.BottomEdge
            modal: true
            width: host.width
            height: host.height * (spec.heightRatio || 0.6)
            onClosed: { host.finish(d, null); d.destroy() }
            Loader {
                id: loader
                anchors.fill: parent
                source: d.spec.view
                onLoaded: item.sheetModel = d.spec.model
            }
            Connections {
                target: loader.item
                ignoreUnknownSignals: true
                function onFinished(result) { host.finish(d, result) }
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
            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            padding: 0
            width: Math.min(host.width - 32, 420)
            height: Math.min(loader.implicitHeight, host.height - 32)
            onClosed: { host.finish(d, null); d.destroy() }
            Loader {
                id: loader
                anchors.fill: parent
                source: d.spec.view
                onLoaded: item.sheetModel = d.spec.model
            }
            Connections {
                target: loader.item
                ignoreUnknownSignals: true
                function onFinished(result) { host.finish(d, result) }
            }
        }
    }
}
