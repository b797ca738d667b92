import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// Every RoundButton of the application shows where the keyboard focus is, whatever look a view gives it.
Basic.RoundButton {
    id: control
    FocusRing { control: control }
}
