import QtQuick

Rectangle {
    id: card
    property string valueText
    implicitWidth: content.implicitWidth + 36
    implicitHeight: content.implicitHeight + 28
    radius: 18
    color: Qt.rgba(1, 1, 1, 0.04)
    border.width: 1
    border.color: Qt.rgba(0.40, 0.91, 0.98, 0.28)

    // A soft cyan glow around the card.
    // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
    // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
    // qmllint disable unqualified
    Repeater {
        model: 3
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.margins: -(index + 1) * 3
            radius: card.radius + (index + 1) * 3
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(0.13, 0.83, 0.93, 0.06 / (index + 1))
        }
    }
    // qmllint enable unqualified

    Column {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Text {
            text: "SYSTEM READY"
            color: Qt.rgba(1, 1, 1, 0.52)
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 1.8
        }
        Text {
            objectName: "readyCardValue"
            text: card.valueText
            color: "#BFE3FF"
            font.pixelSize: 22
            font.weight: Font.Black
        }
    }
}
