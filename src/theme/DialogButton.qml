import QtQuick
import QtQuick.Controls

// A dialog's button: the emphasised one raised in the primary colour (a destructive one in the error
// colour), the others outlined.
Button {
    id: button
    property bool emphasised: false
    property bool destructive: false
    readonly property color raisedColour: destructive ? Theme.error : Theme.primary
    implicitHeight: 40
    implicitWidth: Math.max(88, label.implicitWidth + 36)
    hoverEnabled: true
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Label { // qmllint disable deferred-property-id
        id: label
        text: button.text
        color: !button.enabled ? Theme.disabledText : button.emphasised ? "white" : Theme.textPrimary
        font.weight: button.emphasised ? Font.Bold : Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: "buttonBackground"
        radius: Theme.buttonRadius
        color: !button.enabled ? (button.emphasised ? Theme.disabledButton : "transparent")
                               : button.emphasised ? (button.down ? Qt.darker(button.raisedColour, 1.2) : button.hovered ? Qt.lighter(button.raisedColour, 1.12) : button.raisedColour)
                                 : (button.hovered ? Theme.card : "transparent")
        border.width: button.emphasised ? 0 : 1
        border.color: Qt.rgba(0x22 / 255, 0x32 / 255, 0x57 / 255, 0.9)
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
