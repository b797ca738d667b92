import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// Every button of the application shows where the keyboard focus is, whatever look a view gives it.
Basic.Button {
    id: control
    FocusRing { control: control }
}
