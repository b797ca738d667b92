import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

// A warning box with a heading, a text and its buttons (the children).
Rectangle {
    id: card
    property string title
    property string text
    default property alias buttons: buttonRow.data
    implicitHeight: column.implicitHeight + 32
    radius: 18
    color: Qt.rgba(0xB4 / 255, 0x23 / 255, 0x18 / 255, 0.12)
    border.color: Qt.rgba(0xB4 / 255, 0x23 / 255, 0x18 / 255, 0.6)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Label { text: card.title; color: "#FCA5A5"; font.pixelSize: 15; font.weight: Font.Bold }
        Label { Layout.fillWidth: true; text: card.text; wrapMode: Text.Wrap; color: Theme.textSecondary }
        Flow { id: buttonRow; Layout.fillWidth: true; spacing: 10 }
    }
}
