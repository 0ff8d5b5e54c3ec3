import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QuipstowStyle
import QtQuick.Layouts
import Quipstow

// The sign-in screen: e-mail sign-in, a new account or a new password with an e-mailed code, and
// the guest entry. The main shell shows it as its gate; Settings pushes it as a page.
Page {
    id: page
    objectName: "accountScreen"
    property AccountScreenState screen: null
    property Navigator navigator: null
    function tr(zh, en) { return Lang.tr(zh, en) }

    readonly property AccountScreenState s: page.screen
    readonly property bool narrow: width < 380
    readonly property bool shortLandscape: scroller.width > scroller.height && scroller.height < 700
    readonly property bool roomy: height >= 600
    readonly property bool idle: s !== null && !s.busy

    function scrollToEnd() {
        scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
    }

    focus: true
    background: Rectangle { color: Theme.background }
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (page.s && (page.s.canGoBack || page.s.laterOffered))
            page.s.close()
    }
    Component.onCompleted: emailField.forceActiveFocus()

    // A control reached with Tab (or pressed by a test's pointer) scrolls into view.
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const item = page.Window.window ? page.Window.window.activeFocusItem : null
            if (!item || !page.isInForm(item))
                return
            const r = item.mapToItem(scroller.contentItem, 0, 0, item.width, item.height)
            if (r.y < scroller.contentY)
                scroller.contentY = Math.max(0, r.y - 8)
            else if (r.y + r.height > scroller.contentY + scroller.height)
                scroller.contentY = Math.min(scroller.contentHeight - scroller.height, r.y + r.height - scroller.height + 8)
        }
    }
    function isInForm(item) {
        for (let p = item; p; p = p.parent)
            if (p === scroller)
                return true
        return false
    }

    Connections {
        target: page.s
        // The error line and the main button come into view whenever a new text is shown.
        function onErrorChanged() {
            if (page.s.error.length > 0)
                scrollLater.restart()
        }
    }
    // Once the new line is laid out.
    Timer {
        id: scrollLater
        interval: 0
        onTriggered: page.scrollToEnd()
    }

    header: Item {
        implicitHeight: 48
        visible: page.s !== null && (page.s.canGoBack || page.s.laterOffered)
        height: visible ? implicitHeight : 0
        ToolButton {
            id: backButton
            objectName: "account-back"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: page.s !== null && page.s.canGoBack
            enabled: page.idle
            icon.source: Pal.icon("arrow-back")
            transform: Scale {
                origin.x: backButton.width / 2
                xScale: backButton.LayoutMirroring.enabled ? -1 : 1
            }
            ToolTip.visible: hovered
            ToolTip.text: page.tr("返回", "Back")
            Accessible.name: ToolTip.text
            onClicked: page.s.close()
        }
        Button {
            objectName: "account-later"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            visible: page.s !== null && page.s.laterOffered
            enabled: page.idle
            text: page.tr("稍后再说", "Maybe later")
            onClicked: page.s.close()
        }
    }

    Flickable {
        id: scroller
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: pinnedConsent.visible ? pinnedConsent.top : parent.bottom
        contentHeight: Math.max(form.implicitHeight + 48, height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ReadableWidth {
            id: form
            y: 24
            width: scroller.width
            implicitHeight: column.implicitHeight
            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 8

                Image {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: page.shortLandscape ? 56 : 92
                    Layout.preferredHeight: Layout.preferredWidth
                    source: "qrc:/qt/qml/Quipstow/assets/branding/quipstow_login_logo.png"
                    sourceSize.width: 184
                    sourceSize.height: 184
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    Accessible.ignored: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: page.shortLandscape ? 4 : 12
                    text: page.tr("栖词", "Quipstow")
                    font.pixelSize: 28
                    font.weight: Font.Bold
                }
                Label {
                    objectName: "account-subtitle"
                    Layout.fillWidth: true
                    Layout.bottomMargin: page.shortLandscape ? 8 : 20
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 16
                    text: page.s === null ? ""
                        : page.s.registerMode ? page.tr("注册栖词", "Create a Quipstow account")
                        : page.s.resetMode ? page.tr("找回密码", "Reset password")
                        : page.tr("登录栖词", "Sign in to Quipstow")
                }

                Label { text: page.tr("邮箱", "Email"); font.weight: Font.Medium }
                TextField {
                    id: emailField
                    objectName: "account-email-field"
                    Layout.fillWidth: true
                    placeholderText: page.tr("请输入邮箱", "Enter your email")
                    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: page.s ? page.s.email : ""
                    onTextEdited: page.s.email = text
                    onAccepted: page.s.submit()
                }

                Label {
                    visible: page.s !== null && !page.s.loginMode
                    Layout.topMargin: 8
                    text: page.tr("邮箱验证码", "Email code")
                    font.weight: Font.Medium
                }
                GridLayout {
                    visible: page.s !== null && !page.s.loginMode
                    Layout.fillWidth: true
                    columns: page.narrow ? 1 : 2
                    columnSpacing: 8
                    rowSpacing: 8
                    TextField {
                        id: codeField
                        objectName: "account-code-field"
                        Layout.fillWidth: true
                        placeholderText: page.tr("请输入验证码", "Enter the code")
                        inputMethodHints: Qt.ImhDigitsOnly
                        text: page.s ? page.s.code : ""
                        onTextEdited: page.s.code = text
                        onAccepted: page.s.submit()
                    }
                    Button {
                        objectName: "account-send-code"
                        Layout.fillWidth: page.narrow
                        enabled: page.idle
                        text: page.s !== null && page.s.codeSent ? page.tr("重新获取", "Resend")
                                                                      : page.tr("获取验证码", "Get code")
                        onClicked: page.s.sendCode()
                    }
                }

                Label {
                    Layout.topMargin: 8
                    font.weight: Font.Medium
                    text: page.s === null ? ""
                        : page.s.registerMode ? page.tr("设置密码（至少 6 位）", "Password (6+ characters)")
                        : page.s.resetMode ? page.tr("新密码（至少 6 位）", "New password (6+ characters)")
                        : page.tr("密码", "Password")
                }
                TextField {
                    id: passwordField
                    objectName: "account-password-field"
                    Layout.fillWidth: true
                    placeholderText: page.s !== null && page.s.loginMode
                                     ? page.tr("请输入密码", "Enter your password")
                                     : page.tr("请输入至少 6 位密码", "Enter a password with 6+ characters")
                    echoMode: page.s !== null && page.s.passwordVisible ? TextInput.Normal : TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: page.s ? page.s.password : ""
                    onTextEdited: page.s.password = text
                    onAccepted: page.s.submit()
                    rightPadding: eye.width + 8
                    ToolButton {
                        id: eye
                        objectName: "account-password-eye"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon.source: Pal.icon(page.s !== null && page.s.passwordVisible ? "eye-off" : "eye")
                        ToolTip.visible: hovered
                        ToolTip.text: page.s !== null && page.s.passwordVisible ? page.tr("隐藏密码", "Hide password")
                                                                                     : page.tr("显示密码", "Show password")
                        Accessible.name: ToolTip.text
                        onClicked: page.s.passwordVisible = !page.s.passwordVisible
                    }
                }
                Button {
                    objectName: "account-forgot"
                    visible: page.s !== null && page.s.loginMode
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    enabled: page.idle
                    text: page.tr("忘记密码？", "Forgot password?")
                    onClicked: page.s.showReset()
                }

                Label {
                    objectName: "account-error"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                    text: page.s ? page.s.error : ""
                }

                Button {
                    objectName: "account-submit"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    highlighted: true
                    enabled: page.idle
                    text: page.s !== null && page.s.busy ? ""
                        : page.s !== null && page.s.registerMode ? page.tr("注册", "Create account")
                        : page.s !== null && page.s.resetMode ? page.tr("找回密码", "Reset password")
                        : page.tr("邮箱登录", "Sign in with email")
                    Accessible.name: page.s !== null && page.s.busy ? page.tr("请稍候", "Please wait") : text
                    onClicked: page.s.submit()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        running: page.s !== null && page.s.busy
                        visible: running
                    }
                }

                // The browser sign-in entries, as the service's switches allow them.
                ProviderButton {
                    objectName: "google-continue"
                    visible: page.s !== null && page.s.googleVisible
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    enabled: page.idle
                    label: page.tr("使用 Google 登录", "Sign in with Google")
                    lightText: "#1F1F1F"
                    mark: Component { GoogleGLogo { width: 20; height: 20 } }
                    onClicked: page.s.googleContinue()
                }
                ProviderButton {
                    objectName: "apple-continue"
                    visible: page.s !== null && page.s.appleVisible
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    enabled: page.idle
                    label: page.tr("通过 Apple 登录", "Sign in with Apple")
                    lightText: "#000000"
                    mark: Component {
                        IconImage {
                            width: 22
                            height: 22
                            sourceSize.width: 22
                            sourceSize.height: 22
                            source: Pal.icon("apple")
                            color: Theme.dark ? "#E3E3E3" : "#000000"
                        }
                    }
                    onClicked: page.s.appleContinue()
                }
                Rectangle {
                    id: staleBanner
                    objectName: "google-stale-banner"
                    visible: page.s !== null && page.s.googleVisible && page.s.staleGoogleSignIn
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    implicitHeight: staleColumn.implicitHeight + 24
                    radius: 12
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.onSurfaceVariant
                    ColumnLayout {
                        id: staleColumn
                        x: 12
                        y: 12
                        width: staleBanner.width - 24
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: page.tr("上次的 Google 登录没有完成。可以输入浏览器页面上的短码继续，或者改用邮箱登录。",
                                          "Your last Google sign-in did not finish. Enter the code shown in the browser, or sign in with email.")
                        }
                        TextField {
                            id: staleCode
                            objectName: "google-stale-code"
                            Layout.fillWidth: true
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            Accessible.name: page.tr("短码", "Code")
                            onAccepted: page.s.googleResume(text)
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            Button {
                                objectName: "google-stale-dismiss"
                                flat: true
                                text: page.tr("改用邮箱登录", "Use email instead")
                                onClicked: page.s.dismissStale()
                            }
                            Button {
                                objectName: "google-stale-continue"
                                highlighted: true
                                text: page.tr("继续", "Continue")
                                onClicked: page.s.googleResume(staleCode.text)
                            }
                        }
                    }
                }

                Button {
                    objectName: "register-link"
                    visible: page.s !== null && page.s.loginMode
                    Layout.fillWidth: true
                    Layout.topMargin: page.shortLandscape ? 8 : 24
                    enabled: page.idle
                    text: page.tr("立即注册", "Sign up now")
                    onClicked: page.s.showRegister()
                }
                Button {
                    objectName: "account-to-login"
                    visible: page.s !== null && !page.s.loginMode
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    flat: true
                    enabled: page.idle
                    text: page.tr("已有账号？登录", "Have an account? Sign in")
                    onClicked: page.s.showLogin()
                }
                Button {
                    objectName: "guest-entry"
                    visible: page.s !== null && page.s.guestOffered
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    font.pixelSize: 13
                    enabled: page.idle
                    text: page.tr("不注册，先逛逛", "Look around without signing up")
                    onClicked: page.s.enterGuest()
                }

                ConsentRow {
                    signIn: page.s
                    centred: page.width >= 600
                    visible: !page.roomy
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
            }
        }
    }

    ConsentRow {
        id: pinnedConsent
        signIn: page.s
        centred: page.width >= 600
        visible: page.roomy
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 8
    }

    // An outlined provider button: its mark and one line that shrinks rather than wraps.
    component ProviderButton: Button {
        id: provider
        property string label
        property color lightText
        property Component mark
        implicitHeight: 50
        contentItem: Item {
            implicitHeight: 24
            Row {
                anchors.centerIn: parent
                spacing: 10
                scale: Math.min(1, parent.width / Math.max(1, implicitWidth))
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: provider.mark
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: provider.label
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.dark ? "#E3E3E3" : provider.lightText
                }
            }
        }
        background: Rectangle {
            radius: 12
            color: Theme.dark ? "#131314" : "#FFFFFF"
            border.width: provider.visualFocus ? 2 : 1
            border.color: provider.visualFocus ? Theme.primary : (Theme.dark ? "#8E918F" : "#747775")
            opacity: provider.enabled ? 1 : 0.6
        }
    }

    // The consent box with the two legal links.
    component ConsentRow: Flow {
        id: row
        property AccountScreenState signIn: null
        property bool centred: false
        spacing: 0
        leftPadding: centred ? Math.max(0, (width - implicitRowWidth) / 2) : 0
        readonly property real implicitRowWidth: box.width + intro.width + links.implicitWidth
        CheckBox {
            id: box
            objectName: "account-agree"
            checked: row.signIn !== null && row.signIn.agreed
            enabled: row.signIn !== null && !row.signIn.busy
            Accessible.name: Lang.tr("我已阅读并同意", "I have read and agree to")
            onToggled: row.signIn.setAgreed(checked)
        }
        Label {
            id: intro
            height: box.height
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 12
            text: Lang.tr("我已阅读并同意", "I have read and agree to")
        }
        LegalLinksRow {
            id: links
            height: box.height
            links: row.signIn ? row.signIn.legalLinks : null
        }
    }
}
