import QtQuick
import QtQuick.Controls

// The blue button that starts an edit.
Button {
    id: button
    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? "white" : "#E2E8F0"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 96
        implicitHeight: 40
        radius: 10
        color: !button.enabled ? "#93C5FD" : button.down ? "#1D4ED8" : "#2563EB"
    }
}
