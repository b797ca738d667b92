import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// Every Switch of the application shows where the keyboard focus is, whatever look a view gives it.
Basic.Switch {
    id: control
    FocusRing { control: control }
}
