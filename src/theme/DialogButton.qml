import QtQuick
import QtQuick.Controls

// A dialog's button: the emphasised one raised in the primary colour, a dangerous one (its action destroys
// something for good) raised in red, the others outlined.
Button {
    id: button
    property bool emphasised: false
    property bool dangerous: false
    readonly property bool raised: emphasised || dangerous
    readonly property color fill: dangerous ? Theme.error : Theme.primary
    implicitHeight: 40
    implicitWidth: Math.max(88, label.implicitWidth + 36)
    hoverEnabled: true
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Label { // qmllint disable deferred-property-id
        id: label
        text: button.text
        color: !button.enabled ? Theme.disabledText : button.raised ? "white" : Theme.textPrimary
        font.weight: button.raised ? Font.Bold : Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        objectName: "buttonBackground"
        radius: Theme.buttonRadius
        color: !button.enabled ? (button.raised ? Theme.disabledButton : "transparent")
                               : button.raised ? (button.down ? Qt.darker(button.fill, 1.2) : button.hovered ? Qt.lighter(button.fill, 1.12) : button.fill)
                                 : (button.hovered ? Theme.card : "transparent")
        border.width: button.raised ? 0 : 1
        border.color: Qt.rgba(0x22 / 255, 0x32 / 255, 0x57 / 255, 0.9)
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
