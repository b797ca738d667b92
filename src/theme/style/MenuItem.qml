import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// Every MenuItem of the application shows where the keyboard focus is, whatever look a view gives it.
// An item that cannot act fades even where a view above the menu set its own text colour, which would
// otherwise stand for the disabled look too.
Basic.MenuItem {
    id: control
    palette.disabled.windowText: Theme.disabledText
    // Texts and check marks keep clear of the menu's border.
    horizontalPadding: 16
    FocusRing { control: control }
}
