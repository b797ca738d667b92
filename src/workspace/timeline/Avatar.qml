import QtQuick
import QtQuick.Controls

// A 36-pixel rounded square: a person for the user, a robot for the assistant.
Rectangle {
    property bool isUser: false
    implicitWidth: 36
    implicitHeight: 36
    radius: 11
    gradient: Gradient {
        GradientStop { position: 0; color: isUser ? "#2563EB" : "#0E7490" }
        GradientStop { position: 1; color: isUser ? "#1D4ED8" : "#1E3A8A" }
    }
    Label { anchors.centerIn: parent; text: isUser ? "我" : "AI"; color: "white"; font.pixelSize: 13; font.weight: Font.Bold }
}
