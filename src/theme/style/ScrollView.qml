import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// A control inside that takes the keyboard focus is scrolled into view, so that Tab never moves the focus
// to something the user cannot see.
Basic.ScrollView {
    id: control

    Connections {
        target: control.Window.window
        function onActiveFocusItemChanged() { FocusReveal.reveal(control.contentItem as Flickable, control.Window.activeFocusItem) }
    }
}
