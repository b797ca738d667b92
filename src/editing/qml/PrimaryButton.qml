import QtQuick
import QtQuick.Controls

// The blue button that starts an edit; red when it throws work away.
Button {
    id: button
    property bool dangerous: false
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
        color: !button.enabled ? "#93C5FD" : button.dangerous ? (button.down ? "#912018" : "#B42318")
                                                               : button.down ? "#1D4ED8" : "#2563EB"
    }
}
