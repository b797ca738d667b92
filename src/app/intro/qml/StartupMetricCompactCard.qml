import QtQuick

Rectangle {
    id: card
    property string label
    property string value
    property bool highlighted
    readonly property color accent: highlighted ? "#22D3EE" : "#FFFFFF"
    implicitHeight: column.implicitHeight + 16
    radius: 12
    color: Qt.rgba(1, 1, 1, highlighted ? 0.08 : 0.03)
    border.width: 1
    border.color: Qt.rgba(accent.r, accent.g, accent.b, highlighted ? 0.34 : 0.08)

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4
        Text {
            width: parent.width
            text: card.label
            color: Qt.rgba(1, 1, 1, 0.58)
            font.pixelSize: 10
            font.weight: Font.Bold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            width: parent.width
            text: card.value
            color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, card.highlighted ? 0.96 : 0.78)
            font.pointSize: 11.5 * 0.75
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
