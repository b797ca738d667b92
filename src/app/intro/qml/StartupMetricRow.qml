import QtQuick
import QtQuick.Layouts

Rectangle {
    id: row
    property string label
    property string value
    property bool highlighted
    readonly property color accent: highlighted ? "#22D3EE" : "#FFFFFF"
    implicitHeight: 30
    radius: 14
    color: Qt.rgba(1, 1, 1, highlighted ? 0.08 : 0.03)
    border.width: 1
    border.color: Qt.rgba(accent.r, accent.g, accent.b, highlighted ? 0.34 : 0.08)

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10
        Rectangle {
            width: 8; height: 8; radius: 4
            color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, row.highlighted ? 1 : 0.45)
            Rectangle {
                visible: row.highlighted
                anchors.centerIn: parent
                width: 16; height: 16; radius: 8
                color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, 0.25)
            }
        }
        Text {
            Layout.fillWidth: true
            text: row.label
            color: Qt.rgba(1, 1, 1, 0.74)
            font.pointSize: 11.5 * 0.75
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        Text {
            text: row.value
            color: Qt.rgba(row.accent.r, row.accent.g, row.accent.b, row.highlighted ? 0.96 : 0.58)
            font.pointSize: 11.5 * 0.75
            font.weight: Font.Bold
        }
    }
}
