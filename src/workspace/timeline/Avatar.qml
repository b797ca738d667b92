import QtQuick
import Velora.Theme
import Velora.Workspace.Timeline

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
    Accessible.role: Accessible.Graphic
    Accessible.name: avatar.isUser ? "我" : "AI 助手"
    LineIconPainter {
        objectName: avatar.isUser ? "personIcon" : "assistantIcon"
        anchors.centerIn: parent
        width: 22
        height: 22
        shape: avatar.isUser ? LineIconPainter.Person : LineIconPainter.Assistant
        color: "white"
    }
}
