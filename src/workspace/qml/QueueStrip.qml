import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace

// The generations that run or wait, one line each above the composer: its session, the start of its prompt,
// its place or how long it has run; a line opens its session.
Column {
    id: strip
    required property WorkspaceScreen screen
    property double now: Date.now()
    spacing: 4
    visible: lines.count > 0

    Timer {
        interval: 1000
        repeat: true
        running: strip.visible
        onTriggered: strip.now = Date.now()
    }
    Repeater {
        id: lines
        model: strip.screen.workspace.queue
        // qmllint disable unqualified
        delegate: ItemDelegate {
            required property double jobId
            required property int index
            objectName: "queueLine" + index
            width: strip.width
            height: 28
            padding: 0
            leftPadding: 12
            text: strip.screen.workspace.queue.revision >= 0 ? strip.screen.queueLine(jobId, strip.now) : ""
            font.pixelSize: 12
            Accessible.name: text
            background: Rectangle { radius: 14; color: Theme.card; border.color: Theme.outline }
            onClicked: strip.screen.openJobSession(jobId)
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
        // qmllint enable unqualified
    }
}
