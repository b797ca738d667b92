import QtQuick
import QtQuick.Templates as T

// Gives the focus back visibly when `popup` closes while the user is on the keyboard. The focusReturn.popup hands the
// focus back with a reason that is not the keyboard's, so the control that gets it would show no ring until
// the next Tab; it is given again as from the keyboard when the last focus inside came from the keyboard.
QtObject {
    id: focusReturn
    required property T.Popup popup
    property bool keyboardInside: false
    property bool open: false

    property Connections openings: Connections {
        target: focusReturn.popup
        function onAboutToShow() {
            focusReturn.keyboardInside = false
            focusReturn.open = true
        }
        function onAboutToHide() { focusReturn.open = false }
        function onClosed() {
            const over = focusReturn.popup.parent
            if (!focusReturn.keyboardInside || !over)
                return
            const back = over.Window.activeFocusItem
            if (back?.visualFocus !== false)
                return // no control, or one that shows its ring already
            back.focus = false
            back.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // Controls and text fields tell how they got the focus; the popup's and the window's own items, which
    // hold it in between, say nothing.
    property Connections focusMoves: Connections {
        target: focusReturn.popup.parent ? focusReturn.popup.parent.Window.window : null
        enabled: focusReturn.open
        function onActiveFocusItemChanged() {
            const reason = focusReturn.popup.parent.Window.activeFocusItem?.focusReason
            if (reason !== undefined)
                focusReturn.keyboardInside = reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
                        || reason === Qt.ShortcutFocusReason
        }
    }
}
