import QtQuick
import QtQuick.Controls.Basic as Basic

// A right click offers cut, copy, paste and select all, as in any desktop program.
Basic.TextField {
    id: control
    // The selection stays while the menu has the keyboard, so the menu acts on it.
    persistentSelection: true
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: editMenu.popup()
    }
    TextEditMenu {
        id: editMenu
        readOnly: control.readOnly
        hasSelection: control.selectedText.length > 0
        canPaste: control.canPaste
        hasText: control.length > 0
        onCutChosen: control.cut()
        onCopyChosen: control.copy()
        onPasteChosen: control.paste()
        onSelectAllChosen: control.selectAll()
    }
}
