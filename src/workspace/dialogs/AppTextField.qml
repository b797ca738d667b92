import QtQuick
import QtQuick.Controls
import Velora.Theme

// A filled text field with rounded corners and a light border while it has the focus.
TextField {
    id: field
    color: Theme.textPrimary
    placeholderTextColor: Theme.textSecondary
    selectionColor: Theme.primary
    selectedTextColor: "white"
    leftPadding: 16
    rightPadding: 16
    implicitHeight: 44
    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.inputFill
        border.width: field.activeFocus ? 1.4 : 0
        border.color: Theme.inputBorder
    }
}
