import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.State
import Velora.Workspace.Privacy

// The reference-image switch, or with forImageStory the switch for the story saved images carry; it follows
// the stored value, so it moves only once a change is written.
Rectangle {
    id: card
    required property Draft draft
    required property PrivacyController privacy
    property string detail
    property bool forImageStory: false
    readonly property string title: forImageStory ? "在下载的图片中写入提示词和参数" : "本地保存参考图原始数据"
    implicitHeight: row.implicitHeight + 28
    radius: 18
    color: Theme.card
    border.color: Theme.outline

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label { text: card.title; color: Theme.textPrimary; font.weight: Font.DemiBold; font.pixelSize: 15 }
            Label { Layout.fillWidth: true; text: card.detail; wrapMode: Text.Wrap; color: Theme.textSecondary; font.pixelSize: 13 }
        }
        Switch {
            id: toggle
            objectName: card.forImageStory ? "embedImageStorySwitch" : "retainReferenceImagesSwitch"
            Accessible.name: card.title
            Accessible.description: card.detail
            // A track that shows in both states: outlined and pale when off, filled when on.
            indicator: Rectangle {
                implicitWidth: 46
                implicitHeight: 26
                x: toggle.leftPadding
                y: (toggle.height - height) / 2
                radius: height / 2
                color: toggle.checked ? Theme.primary : Theme.inputFill
                border.width: toggle.checked ? 0 : 1.5
                border.color: Theme.textSecondary
                Rectangle {
                    width: 20
                    height: 20
                    radius: 10
                    y: 3
                    x: toggle.checked ? parent.width - width - 3 : 3
                    color: toggle.checked ? "white" : Theme.textSecondary
                    Behavior on x { NumberAnimation { duration: 120 } }
                }
            }
            checked: card.forImageStory ? card.draft.embedImageStory
                                        : card.draft.retainReferenceImages
            onToggled: {
                if (card.forImageStory)
                    card.privacy.setEmbedImageStory(checked)
                else
                    card.privacy.setRetainReferenceImages(checked)
                checked = Qt.binding(() => card.forImageStory ? card.draft.embedImageStory
                                                              : card.draft.retainReferenceImages)
            }
        }
    }
}
