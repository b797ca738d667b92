import QtQuick
import QtQuick.Controls
import Velora.Theme

// One image of the preview's family strip: its picture, or an empty frame for a parent that is gone, and how
// it is related to the image shown. One that can open is a button: a tap, Enter or Space opens it.
Column {
    id: thumbnail

    required property var link
    signal opened()

    spacing: 4
    width: 68

    AbstractButton {
        id: frame
        objectName: "familyThumbnail"
        width: 68
        height: 68
        // One that cannot open (a mask, a parent that is gone) is drawn faded: it is no button to press.
        enabled: thumbnail.link.openable
        opacity: enabled ? 1 : 0.6
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        text: thumbnail.link.name
        onClicked: thumbnail.opened()
        Keys.onReturnPressed: thumbnail.opened()
        Keys.onEnterPressed: thumbnail.opened()
        HoverHandler { cursorShape: frame.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
        background: Rectangle {
            radius: 10
            color: thumbnail.link.gone ? "transparent" : Theme.card
            border.color: frame.hovered && thumbnail.link.openable ? Theme.secondary : Theme.outline
            border.width: thumbnail.link.gone ? 1 : 1.5
        }
        FocusRing { control: frame }
        contentItem: Item {
            clip: true
            Image {
                anchors.fill: parent
                anchors.margins: 2
                visible: !thumbnail.link.gone
                source: thumbnail.link.source
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize { width: 136; height: 136 }
            }
            Label {
                anchors.centerIn: parent
                visible: thumbnail.link.gone
                text: "✕"
                color: Theme.textSecondary
            }
        }
    }
    Label {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: thumbnail.link.relationText
        color: Theme.previewText
        font.pixelSize: 11
        elide: Text.ElideRight
    }
}
