import QtQuick
import QtQuick.Controls
import Velora.Theme

// A rounded pill button of the composer; dimmed, label kept, when disabled.
Button {
    id: pill
    property real minWidth: 0
    property real maxWidth: 10000
    implicitHeight: 38
    implicitWidth: Math.max(minWidth, Math.min(maxWidth, label.implicitWidth + 28))
    opacity: enabled ? 1 : 0.45
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Label { // qmllint disable deferred-property-id
        id: label
        text: pill.text
        color: Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 19
        color: pill.hovered ? Theme.card : Theme.inputFill
        border.color: Theme.outline
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
