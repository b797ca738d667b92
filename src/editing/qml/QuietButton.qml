import QtQuick
import QtQuick.Controls

// A text button of the light editing pages: dark text when it can act, grey when it cannot.
Button {
    id: button
    flat: true
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? "#1E293B" : "#A0AEC0"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: 10
        color: button.down ? "#E2E8F0" : button.hovered ? "#F1F5F9" : "transparent"
        border.color: button.enabled ? "#CBD5E1" : "#EDF2F7"
    }
}
