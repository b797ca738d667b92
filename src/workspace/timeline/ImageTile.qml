import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace.Timeline

// A framed image: cropped to fill at most 260 by 220, a tap opens the preview, the corner button quotes it.
// It is a button named by its image (`text`): Tab stops on it, and Enter or Space opens the preview too.
AbstractButton {
    id: tile

    // Says why a picture shows nothing.
    required property TimelineView view
    property alias source: picture.source
    readonly property bool failed: picture.status === Image.Error || (picture.status === Image.Null && source == "")
    signal opened()
    signal quoted()
    /// A right click: the tile's context menu, where it has one.
    signal menuRequested()
    /// The picture is being dragged away (by the item `from`), where it can be.
    signal dragStarted(Item from)

    // One size from the loading face to the picture, so an arriving picture moves nothing below it.
    implicitWidth: 260
    implicitHeight: 220
    focusPolicy: Qt.StrongFocus
    onClicked: tile.opened()
    Keys.onReturnPressed: tile.opened()
    Keys.onEnterPressed: tile.opened()
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    // Over a picture one colour cannot stand out everywhere: the ring has a dark band inside it, so that
    // either the one or the other shows against whatever the picture holds there.
    FocusRing { control: tile; radius: 16 }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 4
        z: 10
        visible: tile.visualFocus
        color: "transparent"
        radius: 14
        border.width: 2
        border.color: Theme.background
    }

    // The loading face stays under the picture until it has faded in whole, so a new answer's tile goes from
    // loading to its picture without an empty or dark frame between; a picture not yet asked for is loading.
    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Theme.tileLoading
        visible: picture.opacity < 1
        BusyIndicator {
            anchors.centerIn: parent
            width: 28
            height: 28
            running: picture.status === Image.Loading || (picture.status === Image.Null && tile.source != "")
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
        objectName: "tilePicture"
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

    // A right click asks for the tile's menu; a drag takes the picture away.
    TapHandler { acceptedButtons: Qt.RightButton; onTapped: tile.menuRequested() }
    DragHandler { target: null; onActiveChanged: if (active) tile.dragStarted(tile) }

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
            Accessible.name: "引用"
            Accessible.description: tile.text
            ToolTip.visible: hovered
            ToolTip.text: "引用"
            onClicked: tile.quoted()
        }
    }
}
