import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Composer

// The offer of a chosen image that carries its story: take its prompt, size and quality, or wave it away.
RowLayout {
    id: bar
    required property StoryOffer offer
    visible: bar.offer.offered
    spacing: 8

    ComposerPill {
        objectName: "storyOfferButton"
        text: "↺ " + bar.offer.actionText
        Accessible.name: bar.offer.actionText
        onClicked: bar.offer.accept()
    }
    Label {
        Layout.fillWidth: true
        text: bar.offer.detailText
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
    }
    ToolButton {
        objectName: "storyOfferDismiss"
        text: "×"
        Accessible.name: "不使用"
        onClicked: bar.offer.dismiss()
    }
}
