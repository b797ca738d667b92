import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace

// The full-window preview with zoom and pan; generated images offer quote, inpaint and outpaint.
Popup {
    id: preview

    property WorkspaceScreen screen
    property url imageSource
    property bool editable: false
    // The generated image shown: its message's id and its place in that message.
    property var messageId
    property int imageIndex: -1
    property string barrierLabel: "关闭图片预览"

    function show(source, isEditable, index, ofMessage) {
        imageSource = source
        editable = isEditable
        imageIndex = index
        messageId = ofMessage
        open()
    }

    // Inpaint asks first; the preview closes only once the user goes ahead.
    Connections {
        target: preview.screen ? preview.screen.workspace : null
        function onClosePreviewRequested() { preview.close() }
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    dim: false
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        color: Theme.previewBackdrop
        Accessible.name: preview.barrierLabel
        MouseArea { anchors.fill: parent; onClicked: preview.close() }
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic } }

    Item {
        id: stage
        anchors.fill: parent
        // Taps beside the image close the preview; taps on the image do nothing.
        MouseArea { anchors.fill: parent; onClicked: preview.close() }

        Image {
            id: full
            anchors.centerIn: parent
            width: Math.min(parent.width * 0.94, sourceSize.width > 0 ? sourceSize.width : parent.width * 0.94)
            height: parent.height * 0.84
            source: preview.opened ? preview.imageSource : ""
            sourceSize: Qt.size(parent.width * 0.94 * Screen.devicePixelRatio, parent.height * 0.84 * Screen.devicePixelRatio)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            mipmap: true
            transformOrigin: Item.Center
            MouseArea {
                anchors.fill: parent
                drag.target: full
                onClicked: {}
                onWheel: wheel => full.scale = Math.max(0.5, Math.min(6, full.scale * (wheel.angleDelta.y > 0 ? 1.12 : 1 / 1.12)))
            }
            PinchHandler { minimumScale: 0.5; maximumScale: 6 }
        }
        Label {
            anchors.centerIn: parent
            visible: full.status === Image.Error
            text: "无法加载图片"
            color: Theme.previewText
        }

        Row {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 20
            spacing: 10
            RoundButton { objectName: "previewQuoteButton"; visible: preview.editable; text: "引用"; onClicked: { preview.close(); preview.screen.quoteGeneratedImage(preview.messageId, preview.imageIndex) } }
            RoundButton { visible: preview.editable; text: "区域重绘"; onClicked: preview.screen.startInpaint(preview.messageId, preview.imageIndex) }
            RoundButton { visible: preview.editable; text: "扩图"; onClicked: { preview.close(); preview.screen.startOutpaint(preview.messageId, preview.imageIndex) } }
            RoundButton {
                text: "✕"
                ToolTip.visible: hovered
                ToolTip.text: "关闭预览"
                onClicked: preview.close()
            }
        }
        Label {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 24
            text: "点击空白处关闭，支持滚轮或双指缩放"
            color: Theme.previewText
        }
    }
}
