import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A modal card of the application: title, content, and its buttons in reading order at the bottom right.
Dialog {
    id: dialog
    // The buttons, left to right; the last one is usually the emphasised action.
    default property alias content: body.data
    property alias buttons: buttonRow.data

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 24
    topPadding: 8
    width: Math.min(460, (parent ? parent.width : 500) - 40)
    Overlay.modal: Rectangle { color: Theme.heroChip }
    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.card
        border.color: Theme.outline
    }
    header: Label {
        visible: dialog.title.length > 0
        text: dialog.title
        padding: 24
        bottomPadding: 4
        color: Theme.textPrimary
        font.pixelSize: 18
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        id: body
        spacing: 10
    }
    footer: Item {
        implicitHeight: buttonRow.implicitHeight + 24
        RowLayout {
            id: buttonRow
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 10
        }
    }
}
