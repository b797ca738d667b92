import QtQuick
import QtQuick.Templates as T

// Where the keyboard focus is: a ring just inside the control's edge, shown while the focus came from the
// keyboard. Light on the dark pages, dark on the light editing pages, so it stands out either way.
Rectangle {
    required property T.Control control
    anchors.fill: parent
    z: 10
    visible: control.visualFocus
    color: "transparent"
    radius: (control.background as Rectangle)?.radius ?? 4
    border.width: 2
    border.color: control.palette.window.hslLightness > 0.5 ? Theme.focusRingOnLight : Theme.focusRing
}
