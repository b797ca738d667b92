import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Dialogs
import Velora.Workspace.Privacy
import Velora.Workspace.State

// The privacy and data sheet over 88 % of the window; it closes with "settings", "clear" or nothing.
Popup {
    id: sheet
    objectName: "privacySheet"
    required property PrivacyController privacy
    required property Draft draft
    required property DialogBridge dialogs
    property int requestId: -1
    property string choice: ""

    function openFor(id) { requestId = id; choice = ""; open() }
    function closeWith(value) { choice = value; close() }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    height: parent ? Math.round(parent.height * 0.88) : 0
    // How far the sheet has risen (0 hidden, 1 open): animated instead of `y`, which stays bound.
    property real risen: 0
    y: parent ? parent.height - height * risen : 0
    padding: 0
    onClosed: dialogs.answer(requestId, choice)

    enter: Transition { NumberAnimation { property: "risen"; from: 0; to: 1; duration: 240; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "risen"; from: 1; to: 0; duration: 200; easing.type: Easing.InCubic } }

    background: Rectangle {
        color: Theme.surface
        radius: 28
        border.color: Theme.outline
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: Theme.surface }
    }

    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Flickable { // qmllint disable deferred-property-id
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(28, (parent.width - width) / 2)
            y: 20
            width: Math.min(parent.width - 56, 860)
            spacing: 14

            Rectangle { Layout.alignment: Qt.AlignHCenter; width: 44; height: 5; radius: 3; color: Theme.outline }
            RowLayout {
                Layout.fillWidth: true
                // As tall as the title: the ✕ reaches into the spacing around it, so the sheet needs no
                // more height than before.
                Layout.preferredHeight: sheetTitle.implicitHeight
                Label { id: sheetTitle; text: "数据与隐私"; color: Theme.textPrimary; font.pixelSize: 22; font.weight: Font.Bold }
                Item { Layout.fillWidth: true }
                SheetCloseButton { objectName: "closePrivacySheet"; onClicked: sheet.close() }
            }
            PrivacyParagraph {
                text: "当前版本会在本机保存会话列表、聊天记录以及 AI 生图历史，方便你随时回看与继续创作。使用 AI 生成功能时，提示词和参考图会发送到云端服务处理。"
            }
            PrivacyParagraph { text: "当前数据保留策略："; strong: true }
            PrivacyNumberedList {
                lines: ["本地会话和历史默认持续保留，直到你手动删除。", "应用不会自动把完整本地历史同步到云端。", "你可以手动清空全部本地数据。"]
            }
            RowLayout {
                spacing: 10
                DialogButton { text: "打开隐私政策"; onClicked: sheet.privacy.openPrivacyPolicy() }
                DialogButton { text: "打开支持页"; onClicked: sheet.privacy.openSupportPage() }
            }
            ReferenceImageSwitch {
                Layout.fillWidth: true
                draft: sheet.draft
                privacy: sheet.privacy
                detail: "关闭后，参考图不会写入本地数据库，只在当前发送时使用，可减少敏感图片在本地落库。"
            }
            ReferenceImageSwitch {
                Layout.fillWidth: true
                draft: sheet.draft
                privacy: sheet.privacy
                forImageStory: true
                detail: "开启时（默认），下载的图片会在文件中附带提示词、模型、尺寸、质量、生成时间、会话标题和来源图片编号，常见看图软件都能读到；分享图片前如不想公开这些信息，请关闭。"
            }
            DangerCard {
                Layout.fillWidth: true
                title: "危险操作：清空全部本地数据"
                text: "将删除本机保存的会话、消息、AI 生图历史和隐私确认状态，应用随后回到初始状态。"
                DialogButton { objectName: "openPrivacySettings"; text: "打开详细设置页"; onClicked: sheet.closeWith("settings") }
                DialogButton {
                    objectName: "clearFromSheet"
                    text: "清空全部本地数据"
                    dangerous: true
                    onClicked: sheet.closeWith("clear")
                }
            }
        }
    }
}
