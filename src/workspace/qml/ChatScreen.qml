import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Composer
import Velora.Workspace.Dialogs
import Velora.Workspace.Export
import Velora.Workspace.History
import Velora.Workspace.Sessions
import Velora.Workspace.Templates
import Velora.Update

// The workspace screen: session panel (inline or in a drawer), timeline and floating composer.
Item {
    id: root

    required property WorkspaceScreen workspaceScreen
    /// Start-up began (true) or ended either way (false).
    signal initializationChanged(bool initializing)
    /// Something (the intro) still covers the workspace; the privacy notice waits for it to go.
    property bool covered: false
    readonly property bool wide: WorkspaceLayout.isWide(width)
    readonly property real gap: WorkspaceLayout.outerGap(width)

    AmbientMotion { id: motion; objectName: "ambientMotion" }

    Connections {
        target: root.workspaceScreen.workspace
        function onInitializationChanged(initializing) { root.initializationChanged(initializing) }
    }
    Connections {
        target: root.workspaceScreen
        function onPromptFocusRequested() { composer.focusPrompt() }
        function onShortcutSheetRequested() { shortcutSheet.open() }
    }

    // The window's shortcuts; what each does is the screen's.
    Repeater {
        model: root.workspaceScreen.shortcuts.windowShortcuts
        // qmllint disable unqualified
        delegate: Item {
            id: shortcutHolder
            required property var modelData
            Shortcut {
                sequence: shortcutHolder.modelData.sequence
                onActivated: root.workspaceScreen.runShortcut(shortcutHolder.modelData.action)
            }
        }
        // qmllint enable unqualified
    }

    // Local state loads once the screen that shows it, and the dialogs that report on it, exist.
    Component.onCompleted: root.workspaceScreen.workspace.start()

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.backdropTop }
            GradientStop { position: 1; color: Theme.background }
        }
    }

    SessionPanel {
        id: inlinePanel
        visible: root.wide
        screen: root.workspaceScreen
        x: root.gap
        y: root.gap
        width: WorkspaceLayout.inlinePanelWidth(root.width)
        height: root.height - 2 * root.gap
    }

    Drawer {
        id: drawer
        width: 296
        height: root.height
        interactive: !root.wide
        // It takes the keyboard while open, as every sheet does: Tab stays in the panel, Escape closes it.
        focus: true
        background: Rectangle { color: Theme.surface }
        SessionPanel {
            anchors.fill: parent
            anchors.margins: 10
            screen: root.workspaceScreen
            inDrawer: true
            onActionTaken: drawer.close()
        }
    }

    Item {
        id: workspaceColumn
        x: root.wide ? inlinePanel.x + inlinePanel.width + root.gap : root.gap
        y: root.gap
        width: root.width - x - root.gap
        height: root.height - 2 * root.gap

        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            RowLayout {
                visible: !root.wide
                Layout.fillWidth: true
                RoundButton {
                    objectName: "drawerButton"
                    text: "☰"
                    Accessible.name: "会话面板"
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: "会话面板"
                    onClicked: drawer.open()
                }
                Label {
                    Layout.fillWidth: true
                    text: "Velora"
                    color: Theme.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                }
                RoundButton {
                    text: "⋯"
                    Accessible.name: "更多操作"
                    flat: true
                    ToolTip.visible: hovered
                    ToolTip.text: "更多操作"
                    onClicked: actionsMenu.open()
                    Menu {
                        id: actionsMenu
                        MenuItem { text: "新建会话"; onTriggered: root.workspaceScreen.workspace.sessions.createSession() }
                        MenuItem { text: "AI 生图历史"; onTriggered: root.workspaceScreen.workspace.history.showGeneratedImageHistory() }
                        MenuItem { text: "提示词模板库"; onTriggered: root.workspaceScreen.workspace.templates.openLibrary() }
                        MenuItem { text: "数据与隐私"; onTriggered: root.workspaceScreen.workspace.privacy.showSheet() }
                        MenuItem { text: "清空聊天"; onTriggered: root.workspaceScreen.workspace.sessions.clearMessages() }
                    }
                }
            }

            StatusStrip {
                id: statusStrip
                visible: root.workspaceScreen.sessionsView.hasActiveSession
                Layout.fillWidth: true
                Layout.maximumWidth: WorkspaceLayout.timelineColumnWidth(workspaceColumn.width, root.width)
                Layout.alignment: Qt.AlignHCenter
                view: root.workspaceScreen.sessionsView
            }

            Timeline {
                id: timeline
                Layout.fillWidth: true
                Layout.fillHeight: true
                screen: root.workspaceScreen
                // Follows the composer as it grows: its reference row, a longer prompt.
                reservedHeight: root.workspaceScreen.reservedHeight(root.width, root.workspaceScreen.composerView.hasPendingImages,
                                                                    composer.height + (queueStrip.visible ? queueStrip.height + 8 : 0))
                columnWidth: WorkspaceLayout.timelineColumnWidth(workspaceColumn.width, root.width)
                windowWidth: root.width
            }
        }

        QueueStrip {
            id: queueStrip
            objectName: "queueStrip"
            screen: root.workspaceScreen
            width: composer.width
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: composer.top
            anchors.bottomMargin: 8
        }

        Composer {
            id: composer
            objectName: "composer"
            screen: root.workspaceScreen
            width: WorkspaceLayout.composerWidth(workspaceColumn.width, root.width)
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 24 - root.gap
            windowWidth: root.width
            decorating: motion.running && !root.covered
        }
    }

    HistorySheet {
        history: root.workspaceScreen.workspace.history
        sheet: root.workspaceScreen.historySheet
        searchToolTip: root.workspaceScreen.shortcuts.tooltip("搜索提示词", KeyboardShortcuts.SearchHistory)
        onPictureDragged: (from, entryId) => root.workspaceScreen.dragHistoryImage(from, entryId)
        onSheetChanged: if (sheet) open()
    }
    PromptTemplateLibrarySheet { dialogs: root.workspaceScreen.dialogs }
    ShortcutSheet { id: shortcutSheet; shortcuts: root.workspaceScreen.shortcuts }
    ExportProgress { exports: root.workspaceScreen.workspace.exports }
    PrivacyHost { screen: root.workspaceScreen; covered: root.covered; onNoticeClosed: composer.focusPrompt() }

    DialogHost {
        anchors.fill: parent
        dialogs: root.workspaceScreen.dialogs
        noticeTopMargin: workspaceColumn.y + statusStrip.y
        noticeBandHeight: statusStrip.height
    }

    UpdateDialogs {
        anchors.fill: parent
        flow: root.workspaceScreen.workspace.updates
    }
}
