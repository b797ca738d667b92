import QtQuick
import QtQuick.Controls.Basic as Basic
import Velora.Theme

// Every RoundButton of the application shows where the keyboard focus is, whatever look a view gives it,
// and takes Enter as it takes Space.
Basic.RoundButton {
    id: control
    Keys.onReturnPressed: event => ButtonKeys.enter(control, event)
    Keys.onEnterPressed: event => ButtonKeys.enter(control, event)
    FocusRing { control: control }
}
