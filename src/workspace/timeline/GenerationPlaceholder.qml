import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.State
import Velora.Workspace.Timeline

// Shown in the bot's place while a generation runs: pulsing dots, shimmer bars and an image card
// whose proportions follow the requested size.
ColumnLayout {
    id: placeholder

    property real aspectRatio: 1
    property real t
    // The time waited so far, shown once the generation runs long; while the job waits in the queue (or to try
    // again after a rate limit) what it waits for instead.
    property TimelineView view
    property double startedAtMs
    property double jobId: 0
    property double now: Date.now()
    property int seconds: 0
    readonly property string status: view && view.queue.revision >= 0 ? view.queue.placeholderStatus(jobId, now) : ""
    readonly property string stopLabel: view && view.queue.revision >= 0 ? view.queue.stopLabel(jobId) : ""
    Timer {
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            placeholder.now = Date.now()
            const started = placeholder.view ? placeholder.view.queue.startedAtMs(placeholder.jobId) : 0
            placeholder.seconds = Math.floor((placeholder.now - (started > 0 ? started : placeholder.startedAtMs)) / 1000)
        }
    }

    spacing: 9
    NumberAnimation on t { from: 0; to: 1; duration: 1450; loops: Animation.Infinite }

    function easeInOut(x) { return x < 0.5 ? 2 * x * x : 1 - Math.pow(-2 * x + 2, 2) / 2 }
    // 0..1 brightness of a band sweeping once per cycle, starting at `phase`.
    function sweep(phase) { return (t + 1 - phase) % 1 }

    Label { text: "AI 助手"; color: Theme.textSecondary; font.weight: Font.Bold; font.pixelSize: 12 }
    Row {
        spacing: 6
        Label {
            objectName: "placeholderStatus"
            text: placeholder.status.length > 0 ? placeholder.status : "正在生成"
            color: Theme.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        Repeater {
            model: placeholder.status.length > 0 ? 0 : 3
            // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
            // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
            // qmllint disable unqualified
            delegate: Rectangle {
                required property int index
                readonly property bool active: Math.floor(3 * placeholder.t) % 3 === index
                readonly property real size: active ? 7 + 2.5 * placeholder.easeInOut(3 * placeholder.t % 1) : 6
                anchors.verticalCenter: parent.verticalCenter
                width: size
                height: size
                radius: size / 2
                color: Theme.secondary
                opacity: active ? 0.96 : 0.34
            }
            // qmllint enable unqualified
        }
        Label {
            objectName: "elapsedLabel"
            readonly property string elapsed: placeholder.view ? placeholder.view.elapsedText(placeholder.seconds) : ""
            visible: elapsed.length > 0 && placeholder.status.length === 0
            text: "· " + elapsed
            color: Theme.textSecondary
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        // Each job has its own stop; one that waits in the queue is taken out instead.
        ToolButton {
            objectName: "placeholderStop"
            visible: placeholder.stopLabel.length > 0
            text: placeholder.stopLabel
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: placeholder.stopLabel === "移除" ? "从队列中移除" : "停止这次生成"
            onClicked: placeholder.view.queue.stop(placeholder.jobId)
        }
    }

    Repeater {
        model: ["正在分析提示词与构图方向", "准备细节纹理与光影层次", "输出最终图像结果"]
        // qmllint disable unqualified
        delegate: ShimmerBar {
            id: bar
            required property string modelData
            required property int index
            TextMetrics { id: metrics; text: bar.modelData; font.pointSize: 13.5 * 0.75; font.weight: Font.Medium }
            implicitWidth: metrics.advanceWidth + 18
            implicitHeight: 11
            progress: placeholder.sweep(0.14 * bar.index)
        }
        // qmllint enable unqualified
    }

    ShimmerPainter {
        id: card
        objectName: "placeholderCard"
        implicitWidth: 220
        implicitHeight: 220 / placeholder.aspectRatio
        radius: 22
        color: Theme.card
        borderColor: Theme.outline
        bandColor: Theme.cardSweep
        bandShare: 0.5
        bandAngle: 25
        progress: placeholder.sweep(0)
        Label { anchors.centerIn: parent; text: "◎"; color: Theme.textSecondary; font.pixelSize: 30; opacity: 0.7 }
        ShimmerBar { x: 14; y: 14; width: 88; height: 9; progress: placeholder.sweep(0.04) }
        ShimmerBar { x: 14; y: 30; width: 132; height: 9; progress: placeholder.sweep(0.16) }
        ShimmerBar { x: 14; y: card.height - 42; width: card.width - 28; height: 9; progress: placeholder.sweep(0.3) }
        ShimmerBar { x: 14; y: card.height - 26; width: 38; height: 9; progress: placeholder.sweep(0.44) }
        // The running generation's latest partial image, over the shimmer, until the final one replaces it.
        PartialImagePainter {
            id: partial
            objectName: "partialImage"
            anchors.fill: parent
            radius: card.radius
            timeline: placeholder.view ? placeholder.view.timeline : null
            visible: partial.timeline !== null && partial.timeline.partialImageIndex >= 0
                     && partial.timeline.partialImageJobId === placeholder.jobId
            Accessible.role: Accessible.Graphic
            Accessible.name: partial.timeline ? partial.timeline.partialImageText : ""
            Label {
                objectName: "partialImageCaption"
                x: 12
                y: 10
                text: partial.timeline ? partial.timeline.partialImageText : ""
                color: "white"
                font.pixelSize: 12
                font.weight: Font.Bold
                style: Text.Outline
                styleColor: "#80000000"
            }
        }
    }
}
