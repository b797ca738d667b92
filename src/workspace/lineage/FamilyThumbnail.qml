import QtQuick
import QtQuick.Controls
import Velora.Theme

// One image of the preview's family strip: its picture, or an empty frame for a parent that is gone, and how
// it is related to the image shown.
Column {
    id: thumbnail

    required property var link
    signal opened()

    spacing: 4
    width: 68

    Rectangle {
        objectName: "familyThumbnail"
        width: 68
        height: 68
        radius: 10
        color: thumbnail.link.gone ? "transparent" : Theme.card
        border.color: area.containsMouse && thumbnail.link.openable ? Theme.secondary : Theme.outline
        border.width: thumbnail.link.gone ? 1 : 1.5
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
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            enabled: thumbnail.link.openable
            cursorShape: Qt.PointingHandCursor
            onClicked: thumbnail.opened()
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
