import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

// A question with "取消" and a verb; accepted() when the verb was chosen, rejected() otherwise.
AppDialog {
    id: dialog
    property string text
    property string confirmLabel

    Label {
        Layout.fillWidth: true
        text: dialog.text
        wrapMode: Text.Wrap
        color: Theme.textPrimary
    }
    buttons: [
        DialogButton { objectName: "cancelButton"; text: "取消"; onClicked: dialog.reject() },
        DialogButton { objectName: "confirmButton"; text: dialog.confirmLabel; emphasised: true; onClicked: dialog.accept() }
    ]
}
