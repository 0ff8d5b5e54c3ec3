import QtQuick
import QtQuick.Controls
import QuipstowStyle
import Quipstow

// "Terms of Use | Privacy Policy": two small links that open in the browser.
Row {
    id: row
    property LegalLinks links: null
    function tr(zh, en) { return Lang.tr(zh, en) }
    spacing: 0

    Button {
        objectName: "legal-terms"
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        font.pixelSize: 12
        leftPadding: 4
        rightPadding: 4
        text: row.tr("使用条款", "Terms of Use")
        onClicked: if (row.links) row.links.openTerms()
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        font.pixelSize: 12
        text: " | "
    }
    Button {
        objectName: "legal-privacy"
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        font.pixelSize: 12
        leftPadding: 4
        rightPadding: 4
        text: row.tr("隐私政策", "Privacy Policy")
        onClicked: if (row.links) row.links.openPrivacy()
    }
}
