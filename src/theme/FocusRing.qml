import QtQuick
import QtQuick.Templates as T

// Where the keyboard focus is: a ring just inside the control's edge (clear of a border it may have), shown
// while the focus came from the keyboard. It takes the side of the page's text: cyan where the text is light
// (the dark pages), black where it is dark (the light editing pages), at least 3:1 against every fill the
// ring lies on, the raised and dangerous buttons included.
Rectangle {
    required property T.Control control
    anchors.fill: parent
    anchors.margins: 2
    z: 10
    visible: control.visualFocus
    color: "transparent"
    radius: Math.max(0, ((control.background as Rectangle)?.radius ?? 4) - 2)
    border.width: 2
    border.color: control.palette.windowText.hslLightness > 0.5 ? Theme.focusRing : Theme.focusRingOnLight
}
