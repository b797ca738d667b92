import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

// A navigation button of the session panel: icon and label.
Button {
    id: button
    property string glyph
    /// Names the keys that do the same.
    property string toolTipText
    Layout.fillWidth: true
    implicitHeight: 44
    hoverEnabled: true
    contentItem: Row {
        spacing: 10
        leftPadding: 6
        Label { text: button.glyph; color: Theme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
        Label {
            text: button.text
            color: button.enabled ? (button.highlighted ? "white" : Theme.textPrimary) : Theme.textSecondary
            font.weight: Font.Bold
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: Theme.buttonRadius
        color: button.highlighted ? (button.enabled ? Theme.primary : Qt.darker(Theme.primary, 1.8))
                                  : (button.hovered ? Theme.card : "transparent")
        border.color: button.highlighted ? "transparent" : Theme.outlineVariant
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    ToolTip.visible: hovered && toolTipText.length > 0
    ToolTip.text: toolTipText
    ToolTip.delay: 600
}
