import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Lineage

// The full-window preview with zoom and pan; generated images of the open session offer quote, inpaint and
// outpaint. A stored image shows its family (what it was made from, what was made from it), and an edit's
// answer a comparison with its source.
Popup {
    id: preview

    property WorkspaceScreen screen
    property url imageSource
    property bool editable: false
    // The stored image shown: its message's id and its place in that message (none for a draft's reference).
    property var messageId
    property int imageIndex: -1
    // What assistive technology calls the picture shown.
    property string imageName
    property string barrierLabel: "关闭图片预览"
    property real barrierOpacity: 0.9
    // The size the opening tile decoded its picture at: that copy is cached and shows at once.
    property size tileSourceSize: Qt.size(520, 440)

    // `generated` tells a generated image from a user's reference; `inSession` is the session the image
    // lives in (negative: the open one); `name` is what assistive technology calls the picture.
    function show(source, isEditable, index, ofMessage, generated, inSession, name) {
        imageSource = source
        imageName = name ?? ""
        editable = isEditable
        imageIndex = index
        messageId = ofMessage
        picture.scale = 1
        picture.x = Qt.binding(() => (stage.width - picture.width) / 2)
        picture.y = Qt.binding(() => (stage.pictureHeight - picture.height) / 2)
        if (screen && ofMessage !== undefined && ofMessage !== null) {
            screen.workspace.family.show(ofMessage, index, generated, inSession)
            screen.workspace.comparison.show(ofMessage)
        }
        open()
    }
    onClosed: {
        if (screen) {
            screen.workspace.family.clear()
            screen.workspace.comparison.clear()
        }
    }

    // Inpaint asks first; the preview closes only once the user goes ahead.
    Connections {
        target: preview.screen ? preview.screen.workspace.edits : null
        function onClosePreviewRequested() { preview.close() }
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    dim: false
    padding: 0
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        objectName: "previewBarrier"
        color: Qt.rgba(0, 0, 0, preview.barrierOpacity)
        Accessible.name: preview.barrierLabel
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic } }

    Item {
        id: stage
        // The picture keeps clear of the family strip below it.
        readonly property real pictureHeight: familyStrip.visible ? familyStrip.y : height
        anchors.fill: parent
        focus: true
        Keys.onLeftPressed: event => { event.accepted = comparison.active; if (comparison.active) preview.screen.workspace.comparison.nudge(-1) }
        Keys.onRightPressed: event => { event.accepted = comparison.active; if (comparison.active) preview.screen.workspace.comparison.nudge(1) }
        // A tap anywhere but on the picture closes the preview.
        MouseArea { objectName: "previewBackdrop"; anchors.fill: parent; onClicked: preview.close() }

        Item {
            id: picture
            objectName: "previewPicture"
            Accessible.role: Accessible.Graphic
            Accessible.name: preview.imageName
            readonly property size natural: full.status === Image.Ready ? Qt.size(full.implicitWidth, full.implicitHeight)
                                                                         : Qt.size(quick.implicitWidth, quick.implicitHeight)
            readonly property size fitted: WorkspaceLayout.previewImageSize(natural, Qt.size(stage.width, stage.pictureHeight))
            width: fitted.width
            height: fitted.height

            // The tile's decode first, then the picture at the size it is shown.
            Image {
                id: quick
                anchors.fill: parent
                source: preview.opened ? preview.imageSource : ""
                // The engine converts the size to the image's integer QSize; Qt 6.4's qmllint does not.
                sourceSize: preview.tileSourceSize // qmllint disable type
                fillMode: Image.PreserveAspectFit
                smooth: true
                visible: full.status !== Image.Ready || full.opacity < 1
            }
            Image {
                id: full
                anchors.fill: parent
                source: preview.opened ? preview.imageSource : ""
                // The engine converts the size to the image's integer QSize; Qt 6.4's qmllint does not.
                sourceSize: Qt.size(stage.width * 0.94 * Screen.devicePixelRatio, stage.height * 0.84 * Screen.devicePixelRatio) // qmllint disable type
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                smooth: true
                mipmap: true
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
            // Taps on the picture do nothing; the wheel zooms. A drag pans a zoomed picture, and takes a generated
            // one at its fitted size out to another program.
            MouseArea {
                anchors.fill: parent
                drag.target: comparison.active || picture.scale <= 1 ? null : picture
                DragHandler {
                    target: null
                    enabled: preview.editable && !comparison.active && picture.scale <= 1
                    onActiveChanged: if (active) preview.screen.dragImage(picture, preview.messageId, preview.imageIndex)
                }
                onWheel: wheel => picture.scale = Math.max(0.5, Math.min(6, picture.scale * (wheel.angleDelta.y > 0 ? 1.12 : 1 / 1.12)))
            }
            PinchHandler { minimumScale: 0.5; maximumScale: 6 }
            Loader {
                id: comparison
                anchors.fill: parent
                active: preview.screen !== null && preview.screen.workspace.comparison.comparing
                // Qt 6.4's qmllint takes the file's ids reached from a component for unqualified lookups.
                sourceComponent: ComparisonLayer { comparison: preview.screen.workspace.comparison } // qmllint disable unqualified
            }
        }
        Label {
            anchors.centerIn: parent
            visible: full.status === Image.Error && quick.status !== Image.Ready
            text: visible && preview.screen ? preview.screen.timelineView.imageFailureText(full.source) : ""
            color: Theme.previewText
        }

        Row {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 20
            spacing: 10
            RoundButton { objectName: "previewQuoteButton"; visible: preview.editable; text: "引用"; onClicked: { preview.close(); preview.screen.workspace.composer.quoteGeneratedImage(preview.messageId, preview.imageIndex) } }
            RoundButton { objectName: "previewInpaintButton"; visible: preview.editable; text: "区域重绘"; onClicked: preview.screen.workspace.edits.inpaintFromPreview(preview.messageId, preview.imageIndex) }
            RoundButton { visible: preview.editable; text: "扩图"; onClicked: { preview.close(); preview.screen.workspace.edits.outpaint(preview.messageId, preview.imageIndex) } }
            RoundButton {
                objectName: "previewCompareButton"
                visible: preview.screen !== null && preview.screen.workspace.comparison.available
                text: preview.screen ? preview.screen.workspace.comparison.toggleText : ""
                onClicked: preview.screen.workspace.comparison.comparing = !preview.screen.workspace.comparison.comparing
            }
            RoundButton {
                objectName: "previewRegionButton"
                visible: comparison.active && preview.screen.workspace.comparison.regionSource.length > 0
                text: preview.screen && preview.screen.workspace.comparison.regionShown ? "隐藏重绘区域" : "显示重绘区域"
                onClicked: preview.screen.workspace.comparison.regionShown = !preview.screen.workspace.comparison.regionShown
            }
            RoundButton {
                objectName: "previewCloseButton"
                text: "✕"
                Accessible.name: "关闭预览"
                ToolTip.visible: hovered
                ToolTip.text: "关闭预览"
                onClicked: preview.close()
            }
        }
        FamilyStrip {
            id: familyStrip
            objectName: "familyStrip"
            anchors.bottom: hint.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 12
            family: preview.screen ? preview.screen.workspace.family : null
            onLinkOpened: link => preview.show(link.source, link.editable, link.index, link.messageId, link.generated, link.sessionId, link.name)
            // Asked before closing: the closed preview forgets its family.
            onSessionOpened: {
                preview.screen.workspace.family.openSession()
                preview.close()
            }
            onHistoryOpened: {
                preview.screen.workspace.family.showInHistory()
                preview.close()
            }
        }
        // On a pill of its own: a zoomed picture may lie behind it.
        Rectangle {
            id: hint
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottomMargin: 18
            width: hintText.implicitWidth + 24
            height: hintText.implicitHeight + 12
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.72)
            Label {
                id: hintText
                objectName: "previewHint"
                anchors.centerIn: parent
                text: comparison.active ? "拖动分隔线对比前后，← → 键微调" : "点击空白处关闭，支持滚轮或双指缩放"
                color: Theme.previewText
            }
        }
    }
}
