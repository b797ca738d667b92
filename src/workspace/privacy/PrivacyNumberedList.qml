import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

ColumnLayout {
    property var lines: []
    Layout.fillWidth: true
    spacing: 6
    Repeater {
        model: parent.lines
        Label {
            required property string modelData
            required property int index
            Layout.fillWidth: true
            text: (index + 1) + ". " + modelData
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 14
        }
    }
}
