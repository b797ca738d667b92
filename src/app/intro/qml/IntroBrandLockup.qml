import QtQuick

Column {
    spacing: 8
    Text {
        text: "VELORA"
        color: "#F1F5FF"
        font.pixelSize: 14
        font.weight: Font.ExtraBold
        font.letterSpacing: 4.8
    }
    Text {
        text: "HOLOGRAPHIC CREATIVE CONSOLE"
        color: Qt.rgba(0.73, 0.86, 1, 0.72)
        font.pointSize: 10.5 * 0.75
        font.weight: Font.Bold
        font.letterSpacing: 2.2
    }
}
