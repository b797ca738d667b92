import QtQuick
import QtQuick.Controls.Basic as Basic

// Tab moves the focus on from a text area as from every other control: the application's text areas hold
// prompts, which have no use for a tab character, and a keyboard user must be able to leave them.
Basic.TextArea {
    id: control
    Keys.onTabPressed: control.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: control.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
}
