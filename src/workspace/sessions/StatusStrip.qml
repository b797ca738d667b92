import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Sessions

// The active session's title, message count and last activity above the timeline.
Rectangle {
    id: strip
    required property SessionsView view
    implicitHeight: 48
    radius: 18
    color: Theme.stripFill
    border.color: Theme.outlineVariant
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16
        Label {
            Layout.fillWidth: true
            text: strip.view.statusTitle
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.weight: Font.Bold
        }
        Label { text: strip.view.statusCount; color: Theme.textSecondary }
        Label { text: strip.view.statusTime; color: Theme.textSecondary; elide: Text.ElideRight }
    }
}
