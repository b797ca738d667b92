import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Sessions
import Velora.Workspace.Timeline

// The messages of the open session, built lazily, with the hero card when there are none.
Item {
    id: timeline

    required property WorkspaceScreen screen
    property real reservedHeight: 176
    property real columnWidth: width
    property real windowWidth: width

    TimelineFollower { id: follower; view: list }
    Connections {
        target: timeline.screen.workspace.timeline
        function onScrollToBottomRequested(animated) { follower.follow(animated) }
    }
    // An older page goes in above the rows on screen: note where the view was, and once the page is in,
    // move by however much the content grew, so the message being read stays where it was.
    property real offsetBeforePage: 0
    property real extentBeforePage: 0
    Connections {
        target: timeline.screen.workspace.timeline.messages
        function onRowsAboutToBeInserted(parent, first, last) {
            if (first === 0 && list.count > 0) {
                timeline.offsetBeforePage = list.contentY - list.originY
                timeline.extentBeforePage = list.contentHeight
            }
        }
    }
    Connections {
        target: timeline.screen.workspace.timeline
        function onOlderMessagesInserted(count) {
            // Qt 6.4's qmllint does not know that Qt.callLater is a method.
            Qt.callLater(() => { // qmllint disable type
                const growth = Math.max(0, list.contentHeight - timeline.extentBeforePage)
                const maximum = Math.max(0, list.contentHeight - list.height + list.bottomMargin + list.topMargin)
                list.contentY = list.originY + Math.min(maximum, timeline.offsetBeforePage + growth)
            })
        }
    }

    ListView {
        id: list
        objectName: "timeline"
        anchors.fill: parent
        visible: count > 0
        clip: true
        spacing: 14
        topMargin: 4
        bottomMargin: timeline.reservedHeight
        model: timeline.screen.workspace.timeline.messages
        cacheBuffer: 800
        onContentYChanged: timeline.screen.timelineView.scrolledNearTop(contentY - originY + topMargin)

        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        delegate: MessageBubble {
            screen: timeline.screen
            preview: imagePreview
            x: (list.width - width) / 2
            width: Math.min(list.width - 32, timeline.columnWidth)
            windowWidth: timeline.windowWidth
        }
        // qmllint enable unqualified

        // What Tab brings the focus to in a message (its copy, an image, a download) scrolls into view.
        Connections {
            target: list.Window.window
            function onActiveFocusItemChanged() { FocusReveal.reveal(list, list.Window.activeFocusItem) }
        }

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            onPressedChanged: if (pressed) follower.release()
        }
    }

    Rectangle {
        visible: list.count > 0 && timeline.screen.timelineView.olderPillVisible
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        radius: 14
        color: Theme.pillFill
        border.color: Theme.outline
        implicitWidth: pillRow.implicitWidth + 24
        implicitHeight: 30
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                visible: timeline.screen.workspace.timeline.isLoadingOlderMessages
                running: visible
                width: 16
                height: 16
            }
            Label { text: timeline.screen.timelineView.olderPillText; color: Theme.textSecondary; font.pixelSize: 12 }
        }
    }

    ImagePreview { id: imagePreview; screen: timeline.screen }

    Flickable {
        anchors.fill: parent
        visible: list.count === 0
        contentHeight: hero.height + 16 + timeline.reservedHeight
        clip: true
        HeroCard {
            id: hero
            view: timeline.screen.sessionsView
            y: 16
            width: Math.min(timeline.width - 32, timeline.columnWidth)
            x: (timeline.width - width) / 2
        }
    }
}
