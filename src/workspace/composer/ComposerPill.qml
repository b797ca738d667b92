import QtQuick
import QtQuick.Controls
import Velora.Theme

// A rounded pill button of the composer; when disabled its label fades and its rim stays, so it still reads
// as a button that cannot act now.
Button {
    id: pill
    property real minWidth: 0
    property real maxWidth: 10000
    implicitHeight: 38
    implicitWidth: Math.max(minWidth, Math.min(maxWidth, label.implicitWidth + 28))
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Label { // qmllint disable deferred-property-id
        id: label
        text: pill.text
        color: pill.enabled ? Theme.textPrimary : Theme.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 19
        color: pill.enabled && pill.hovered ? Theme.card : Theme.inputFill
        border.color: Theme.outline
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
