import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Timeline

// One row of the timeline: a user message on the right, a bot message on the left, or the placeholder.
Item {
    id: bubble
    objectName: "messageRow"

    required property WorkspaceScreen screen
    required property int index
    required property var messageId
    required property string text
    required property bool isUser
    required property bool isPending
    required property string sizeWord
    required property var generatedImages
    required property var localImages
    required property string note
    required property bool canRetry
    required property double startedAtMs
    required property double jobId
    required property string usageText
    required property ImagePreview preview
    property real windowWidth: 1200

    implicitHeight: loader.implicitHeight
    height: implicitHeight

    // A row that arrives at the end of the timeline fades in and slides up once; every other row is built
    // fully visible, and the animation always ends fully visible.
    transform: Translate { id: slide }
    Component.onCompleted: if (bubble.screen.workspace.timeline.messages.takeEntryAnimation(bubble.index)) entry.start()
    ParallelAnimation {
        id: entry
        NumberAnimation { target: bubble; property: "opacity"; from: 0; to: 1; duration: 400; easing.type: Easing.OutCubic }
        NumberAnimation { target: slide; property: "y"; from: bubble.height / 10; to: 0; duration: 400; easing.type: Easing.OutCubic }
    }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: bubble.isPending ? placeholderRow : (bubble.isUser ? userRow : botRow)
    }

    // The rows below read this bubble's roles by id. Qt 6.4's qmllint reports every id reached from inside a
    // Component as unqualified (binding a component to its file's scope arrives in Qt 6.5), and a Loader's
    // sourceComponent cannot take required properties instead.
    // qmllint disable unqualified
    Component {
        id: placeholderRow
        RowLayout {
            spacing: 12
            Avatar { isUser: false; Layout.alignment: Qt.AlignTop }
            GenerationPlaceholder {
                objectName: "generationPlaceholder"
                aspectRatio: WorkspaceLayout.placeholderAspectRatio(bubble.sizeWord)
                view: bubble.screen.timelineView
                startedAtMs: bubble.startedAtMs
                jobId: bubble.jobId
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: userRow
        RowLayout {
            spacing: 12
            layoutDirection: Qt.RightToLeft
            Avatar { isUser: true; Layout.alignment: Qt.AlignTop }
            MessageContent {
                Layout.maximumWidth: WorkspaceLayout.bubbleTextWidth(true, bubble.windowWidth)
                screen: bubble.screen
                preview: bubble.preview
                messageId: bubble.messageId
                text: bubble.text
                isUser: true
                generatedImages: bubble.generatedImages
                localImages: bubble.localImages
            }
            Item { Layout.fillWidth: true }
        }
    }

    Component {
        id: botRow
        RowLayout {
            spacing: 12
            Avatar { isUser: false; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                spacing: 6
                Layout.fillWidth: true
                Label { text: "AI 助手"; color: Theme.textSecondary; font.weight: Font.Bold; font.pixelSize: 12 }
                MessageContent {
                    Layout.maximumWidth: WorkspaceLayout.bubbleTextWidth(false, bubble.windowWidth)
                    screen: bubble.screen
                    preview: bubble.preview
                    messageId: bubble.messageId
                    text: bubble.text
                    isUser: false
                    generatedImages: bubble.generatedImages
                    localImages: bubble.localImages
                    note: bubble.note
                }
                Button {
                    objectName: "retryButton"
                    // While an edit is being prepared it is drawn faded, and a press is refused with the notice
                    // a refused send gives; while generations run, a press joins the queue.
                    readonly property bool refused: bubble.screen.workspace.lock.isPreparing
                    visible: bubble.canRetry
                    text: "↻ 重新生成"
                    palette.windowText: refused ? Theme.textSecondary : Theme.textPrimary
                    flat: true
                    font.pixelSize: 13
                    leftPadding: 8
                    rightPadding: 8
                    onClicked: bubble.screen.workspace.sending.retry(bubble.messageId)
                }
                Label {
                    objectName: "usageLine"
                    visible: bubble.usageText.length > 0
                    text: bubble.usageText
                    color: Theme.textSecondary
                    opacity: 0.85
                    font.pixelSize: 12
                }
            }
        }
    }
    // qmllint enable unqualified
}
