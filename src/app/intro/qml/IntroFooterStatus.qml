import QtQuick

Column {
    id: footer
    property real progress
    property string status
    spacing: 12

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 180
        height: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.08)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, footer.progress))
            height: parent.height
            radius: 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#7DD3FC" }
                GradientStop { position: 1; color: "#22D3EE" }
            }
        }
    }
    Text {
        objectName: "footerStatus"
        anchors.horizontalCenter: parent.horizontalCenter
        text: footer.status
        color: Qt.rgba(1, 1, 1, 0.46)
        font.pointSize: 11.8 * 0.75
        font.weight: Font.Bold
        font.letterSpacing: 1.4
    }
}
