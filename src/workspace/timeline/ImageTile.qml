import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace.Timeline

// A framed image: cropped to fill at most 260 by 220, a tap opens the preview, the corner button quotes it.
Item {
    id: tile

    // Says why a picture shows nothing.
    required property TimelineView view
    property alias source: picture.source
    readonly property bool failed: picture.status === Image.Error || (picture.status === Image.Null && source == "")
    signal opened()
    signal quoted()

    implicitWidth: 260
    implicitHeight: picture.status === Image.Ready ? 220 : 180

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: picture.status === Image.Ready ? Theme.card : Theme.tileLoading
        visible: picture.status !== Image.Ready
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            running: picture.status === Image.Loading
            visible: running
        }
        Column {
            anchors.centerIn: parent
            visible: tile.failed
            spacing: 6
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: "✕"; color: Theme.tileLoadingText }
            Label {
                objectName: "tileFailure"
                width: Math.min(implicitWidth, tile.width - 24)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: tile.failed ? tile.view.imageFailureText(tile.source) : ""
                color: Theme.tileLoadingText
            }
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        smooth: true
        mipmap: true
        // Twice the tile's size; pictures from the application come rounded to the frame's corners.
        sourceSize { width: 520; height: 440 }
        opacity: status === Image.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: "transparent"
        border.color: Theme.outline
        border.width: 1.5
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.opened()
    }

    Row {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 8
        spacing: 6
        Label { text: "⤢"; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        RoundButton {
            width: 30
            height: 30
            text: "↩"
            ToolTip.visible: hovered
            ToolTip.text: "引用"
            onClicked: tile.quoted()
        }
    }
}
