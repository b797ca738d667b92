import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Sessions

// Shown in place of the timeline while the open session has no messages.
Rectangle {
    id: card
    required property SessionsView view
    implicitHeight: heroColumn.implicitHeight + 56
    height: implicitHeight
    radius: Theme.cardRadius
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.heroTop }
        GradientStop { position: 1; color: Theme.card }
    }
    border.color: Theme.outlineVariant

    ColumnLayout {
        id: heroColumn
        anchors.fill: parent
        anchors.margins: 28
        spacing: 14
        Label {
            objectName: "heroTitle"
            Layout.fillWidth: true
            text: card.view.heroTitle
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.pixelSize: 26
            font.weight: Font.ExtraBold
        }
        Label {
            Layout.fillWidth: true
            text: "现在支持本地 SQLite 会话保存，以及 AI 生图历史回看。"
            wrapMode: Text.Wrap
            color: Theme.textSecondary
        }
        Flow {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: [
                    { label: "快速出图", value: "企业级工作流" },
                    { label: "会话能力", value: card.view.heroSessions },
                    { label: "历史记录", value: card.view.heroImages }
                ]
                delegate: Rectangle {
                    id: fact
                    required property var modelData
                    radius: 18
                    color: Theme.heroChip
                    border.color: Theme.outline
                    implicitWidth: badge.implicitWidth + 32
                    implicitHeight: badge.implicitHeight + 20
                    Column {
                        id: badge
                        anchors.centerIn: parent
                        spacing: 4
                        Label { text: fact.modelData.label; color: Theme.textSecondary; font.pixelSize: 12 }
                        Label { text: fact.modelData.value; color: Theme.textPrimary; font.weight: Font.Bold }
                    }
                }
            }
        }
    }
}
