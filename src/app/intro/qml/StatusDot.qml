import QtQuick

Item {
    id: dot
    property color dotColor
    property real ambient
    width: 8
    height: 8
    scale: 0.85 + 0.35 * Math.sin(Math.PI * ambient)
    Rectangle {
        anchors.centerIn: parent
        width: 20; height: 20; radius: 10
        color: Qt.rgba(dot.dotColor.r, dot.dotColor.g, dot.dotColor.b, 0.22)
    }
    Rectangle { anchors.fill: parent; radius: 4; color: dot.dotColor }
}
