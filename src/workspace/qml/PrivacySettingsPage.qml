import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Backup
import Velora.Workspace.Dialogs
import Velora.Workspace.Privacy

// A full page over the workspace with a back button; its dialogs open above it.
Popup {
    id: page
    objectName: "privacyPage"
    required property WorkspaceScreen screen
    property int requestId: -1

    function openFor(id) { requestId = id; open() }

    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    onClosed: screen.dialogs.answer(requestId, true)

    background: Rectangle { color: Theme.background }

    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            RoundButton { objectName: "privacyPageBack"; text: "←"; Accessible.name: "返回"; flat: true; onClicked: page.close() }
            Label { text: "数据与隐私"; color: Theme.textPrimary; font.pixelSize: 20; font.weight: Font.Bold }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            id: pageView
            contentHeight: column.implicitHeight + 48
            clip: true
            // Shown whenever the page is taller than the window, so that what lies below can be seen to.
            ScrollBar.vertical: ScrollBar {
                policy: pageView.contentHeight > pageView.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ColumnLayout {
                id: column
                x: Math.max(24, (parent.width - width) / 2)
                width: Math.min(parent.width - 48, 820)
                spacing: 14
                PrivacyParagraph { text: "本地数据说明"; strong: true }
                PrivacyParagraph {
                    text: "应用会在本机保存会话、消息和 AI 生图历史；发起 AI 生图请求时，提示词和参考图会发送到云端服务处理。"
                }
                ReferenceImageSwitch {
                    Layout.fillWidth: true
                    draft: page.screen.workspace.draft
                    privacy: page.screen.workspace.privacy
                    detail: "关闭后，参考图不会再写入本地数据库，可减少敏感图片在本地落库；已保存的旧参考图仍需手动清空。"
                }
                ReferenceImageSwitch {
                    Layout.fillWidth: true
                    draft: page.screen.workspace.draft
                    privacy: page.screen.workspace.privacy
                    forImageStory: true
                    detail: "开启时（默认），下载的图片会在文件中附带提示词、模型、尺寸、质量、生成时间、会话标题和来源图片编号，常见看图软件都能读到；分享图片前如不想公开这些信息，请关闭。"
                }
                PrivacyParagraph { text: "数据保留策略"; strong: true }
                PrivacyNumberedList {
                    lines: ["本地会话和历史默认持续保留，直到你手动删除。", "应用不会自动把完整本地历史同步到云端。", "你可以清空全部本地数据，使应用回到初始状态。"]
                }
                RowLayout {
                    spacing: 10
                    DialogButton { text: "打开隐私政策"; onClicked: page.screen.workspace.privacy.openPrivacyPolicy() }
                    DialogButton { text: "打开支持页"; onClicked: page.screen.workspace.privacy.openSupportPage() }
                }
                BackupCard {
                    Layout.fillWidth: true
                    backup: page.screen.workspace.backup
                }
                DangerCard {
                    Layout.fillWidth: true
                    title: "清空全部本地数据"
                    text: "将删除本机保存的会话、聊天记录、AI 生图历史和隐私确认状态，此操作无法撤销。"
                    DialogButton {
                        text: "立即清空本地数据"
                        dangerous: true
                        onClicked: page.screen.workspace.privacy.clearAllLocalData()
                    }
                }
                // Below the danger zone, which at 900×800 the page still shows without scrolling.
                ConcurrencyCard {
                    Layout.fillWidth: true
                    queue: page.screen.workspace.queue
                    privacy: page.screen.workspace.privacy
                }
            }
        }
    }
}
