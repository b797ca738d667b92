import QtQuick

Item {
    property string caption
    property string value
    Text {
        x: 16; y: 14
        text: parent.caption.toUpperCase()
        // Light enough to read on the panel at its small size (4.5:1 and more).
        color: Qt.rgba(1, 1, 1, 0.74)
        font.pointSize: 10.5 * 0.75
        font.weight: Font.Bold
        font.letterSpacing: 1.8
    }
    Text {
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        text: parent.value
        color: "#E0F2FE"
        font.pixelSize: 17
        font.weight: Font.ExtraBold
        lineHeight: 1.1
    }
}
