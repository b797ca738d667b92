import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Dialogs
import Velora.Workspace.Privacy

// Shown until acknowledged; only "我知道了" closes it, once the acknowledgement is stored.
AppDialog {
    id: notice
    objectName: "privacyNotice"
    required property PrivacyController privacy
    required property DialogBridge dialogs
    property int requestId: -1

    closePolicy: Popup.NoAutoClose
    // Enter acknowledges, as the emphasised button of any desktop dialog does.
    defaultButton: acknowledge
    title: "数据与隐私说明"
    width: Math.min(480, (parent ? parent.width : 520) - 40)

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        Repeater {
            model: [
                "为了支持多会话和 AI 生图历史，应用会在本机保存聊天记录与图片元数据。",
                "使用 AI 生成功能时，提示词和参考图会发送到云端服务处理。",
                "你可以稍后在应用内通过“数据与隐私”入口查看说明，并清空全部本地数据。"
            ]
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.Wrap
                color: Theme.textPrimary
                lineHeight: 1.3
            }
        }
    }

    Connections {
        target: notice.privacy
        function onNoticeConfirmed() { notice.dialogs.answer(notice.requestId, true) }
    }

    buttons: [
        DialogButton { text: "查看隐私政策"; onClicked: notice.privacy.openPrivacyPolicy() },
        DialogButton {
            id: acknowledge
            objectName: "acknowledgePrivacy"
            text: "我知道了"
            emphasised: true
            onClicked: notice.privacy.confirmNotice()
        }
    ]
}
