import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Sessions

// The sidebar: product header, navigation and the list of sessions.
Rectangle {
    id: panel

    required property WorkspaceScreen screen
    property bool inDrawer: false
    signal actionTaken()

    // Every action closes the drawer first when the panel lives in one.
    function run(action) {
        if (inDrawer)
            actionTaken()
        action()
    }

    // "导出…" of a session's menu: the folder the export goes into.
    FolderDialog {
        id: exportFolderDialog
        property var sessionId: -1
        function openFor(id) { sessionId = id; open() }
        onAccepted: panel.screen.workspace.exports.exportSession(sessionId, selectedFolder)
    }

    color: Theme.panelFill
    radius: Theme.cardRadius
    border.color: Theme.outlineVariant

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            spacing: 12
            Image {
                source: "qrc:/qt/qml/Velora/Workspace/assets/app_logo.png"
                sourceSize { width: 44; height: 44 }
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Label { text: "Velora"; color: Theme.textPrimary; font.pixelSize: 20; font.weight: Font.ExtraBold }
                Label {
                    Layout.fillWidth: true
                    text: panel.screen.sessionsView.panelSubtitle
                    color: Theme.textSecondary
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                radius: 10
                color: Theme.card
                implicitWidth: versionLabel.implicitWidth + 14
                implicitHeight: versionLabel.implicitHeight + 6
                Label { id: versionLabel; anchors.centerIn: parent; text: panel.screen.versionText; color: Theme.textPrimary; font.pixelSize: 11 }
            }
        }

        NavButton {
            text: "新对话"
            toolTipText: panel.screen.shortcuts.tooltip("新建会话", KeyboardShortcuts.NewSession)
            glyph: "＋"
            highlighted: true
            enabled: !panel.screen.sessionsView.busy
            onClicked: panel.run(() => panel.screen.workspace.sessions.createSession())
        }
        NavButton { text: "生成记录"; glyph: "▤"; toolTipText: panel.screen.shortcuts.tooltip("打开生图历史", KeyboardShortcuts.OpenHistory); onClicked: panel.run(() => panel.screen.workspace.history.showGeneratedImageHistory()) }
        NavButton { text: "提示词模板库"; glyph: "✦"; toolTipText: panel.screen.shortcuts.tooltip("打开提示词模板库", KeyboardShortcuts.OpenTemplates); onClicked: panel.run(() => panel.screen.workspace.templates.openLibrary()) }
        NavButton { text: "数据与隐私"; glyph: "◈"; toolTipText: panel.screen.shortcuts.tooltip("打开数据与隐私", KeyboardShortcuts.OpenPrivacy); onClicked: panel.run(() => panel.screen.workspace.privacy.showSheet()) }

        Label { text: "历史对话"; color: Theme.textSecondary; font.weight: Font.Bold; topPadding: 6 }

        ListView {
            id: sessionList
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 8
            model: panel.screen.sessionsView.sessions

            Label {
                anchors.centerIn: parent
                width: parent.width - 20
                visible: sessionList.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                text: "还没有会话，点击上方“新建对话”开始第一条创作。"
            }

            // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
            // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
            // qmllint disable unqualified
            // A row is a button: Tab stops on it, Enter or Space opens its session, as a click does.
            delegate: AbstractButton {
                id: sessionRow
                objectName: "sessionRow"
                required property var modelData
                width: sessionList.width
                padding: 10
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                text: sessionRow.modelData.title
                Accessible.description: sessionRow.modelData.accessibleDescription
                onClicked: panel.run(() => panel.screen.workspace.sessions.openSession(sessionRow.modelData.id))
                Keys.onReturnPressed: sessionRow.clicked()
                Keys.onEnterPressed: sessionRow.clicked()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                // A right click offers the row's ⋮ menu where it was clicked.
                TapHandler { acceptedButtons: Qt.RightButton; onTapped: rowMenu.popup() }
                background: Rectangle {
                    radius: 18
                    color: sessionRow.modelData.isActive ? Theme.activeRow
                                              : (sessionRow.hovered ? Theme.card : "transparent")
                    border.color: sessionRow.modelData.isActive ? Theme.primary : "transparent"
                }
                FocusRing { control: sessionRow }
                // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
                contentItem: ColumnLayout { // qmllint disable deferred-property-id
                    spacing: 2
                    RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: sessionRow.modelData.title
                            elide: Text.ElideRight
                            color: Theme.textPrimary
                            font.weight: Font.DemiBold
                        }
                        Rectangle {
                            visible: sessionRow.modelData.isActive
                            radius: 8
                            color: Theme.primary
                            implicitWidth: currentLabel.implicitWidth + 12
                            implicitHeight: currentLabel.implicitHeight + 4
                            Label { id: currentLabel; anchors.centerIn: parent; text: "当前"; color: "white"; font.pixelSize: 11 }
                        }
                        ToolButton {
                            text: "⋮"
                            Accessible.name: "会话操作"
                            Accessible.description: sessionRow.modelData.title
                            ToolTip.visible: hovered
                            ToolTip.text: "会话操作"
                            onClicked: rowMenu.open()
                            Menu {
                                id: rowMenu
                                MenuItem { text: "重命名"; onTriggered: panel.run(() => panel.screen.workspace.sessions.renameSession(sessionRow.modelData.id)) }
                                MenuItem { text: "导出…"; onTriggered: panel.run(() => exportFolderDialog.openFor(sessionRow.modelData.id)) }
                                MenuItem { text: "删除会话"; onTriggered: panel.run(() => panel.screen.workspace.sessions.deleteSession(sessionRow.modelData.id)) }
                            }
                        }
                    }
                    Label {
                        objectName: "sessionJobs"
                        visible: text.length > 0
                        text: sessionRow.modelData.jobsText
                        color: Theme.textPrimary
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    RowLayout {
                        Label { Layout.fillWidth: true; text: sessionRow.modelData.countText; color: Theme.textSecondary; font.pixelSize: 12 }
                        // The session's spend so far, quiet at the end of its count line.
                        Label {
                            objectName: "sessionCost"
                            visible: text.length > 0
                            text: sessionRow.modelData.costText
                            color: Theme.textSecondary
                            opacity: 0.8
                            font.pixelSize: 11
                        }
                    }
                    Label { text: sessionRow.modelData.timeText; color: Theme.textSecondary; font.pixelSize: 12 }
                }
            }
            // qmllint enable unqualified
        }
    }
}
