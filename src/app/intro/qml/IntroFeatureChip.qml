import QtQuick

Rectangle {
    property string label
    implicitWidth: text.implicitWidth + 28
    implicitHeight: text.implicitHeight + 14
    radius: height / 2
    color: Qt.rgba(1, 1, 1, 0.05)
    border.width: 1
    border.color: Qt.rgba(0.40, 0.91, 0.98, 0.26)
    Text {
        id: text
        anchors.centerIn: parent
        text: parent.label
        color: Qt.rgba(1, 1, 1, 0.84)
        font.pixelSize: 12
        font.weight: Font.Bold
    }
}
