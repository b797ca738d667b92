import QtQuick
import QtQuick.Controls.Basic as Basic

// Tab moves the focus on from a text area as from every other control: the application's text areas hold
// prompts, which have no use for a tab character, and a keyboard user must be able to leave them. A right click
// offers cut, copy, paste and select all.
Basic.TextArea {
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
    Keys.onTabPressed: control.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: control.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
}
