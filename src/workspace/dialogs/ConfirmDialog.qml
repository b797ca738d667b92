import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

// A question with "取消" (or another word for not going on) and a verb; accepted() when the verb was chosen,
// rejected() otherwise. When the verb destroys something, "取消" is the default and has the first focus, and
// the verb is drawn as dangerous.
AppDialog {
    id: dialog
    property string text
    property string confirmLabel
    property string cancelLabel: "取消"
    property bool destructive: false

    defaultButton: destructive ? cancelButton : confirmButton
    Label {
        Layout.fillWidth: true
        text: dialog.text
        wrapMode: Text.Wrap
        color: Theme.textPrimary
    }
    buttons: [
        DialogButton { id: cancelButton; objectName: "cancelButton"; text: dialog.cancelLabel; onClicked: dialog.reject() },
        DialogButton {
            id: confirmButton
            objectName: "confirmButton"
            text: dialog.confirmLabel
            emphasised: !dialog.destructive
            dangerous: dialog.destructive
            onClicked: dialog.accept()
        }
    ]
}
