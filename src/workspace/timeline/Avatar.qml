import QtQuick
import QtQuick.Controls
import Velora.Theme

// A 36-pixel rounded square: a person for the user, a robot for the assistant.
Rectangle {
    id: avatar
    property bool isUser: false
    implicitWidth: 36
    implicitHeight: 36
    radius: 11
    gradient: Gradient {
        GradientStop { position: 0; color: avatar.isUser ? Theme.userAvatarTop : Theme.botAvatarTop }
        GradientStop { position: 1; color: avatar.isUser ? Theme.primary : Theme.botAvatarBottom }
    }
    Label { anchors.centerIn: parent; text: avatar.isUser ? "我" : "AI"; color: "white"; font.pixelSize: 13; font.weight: Font.Bold }
}
