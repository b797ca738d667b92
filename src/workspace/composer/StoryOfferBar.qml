import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace

// The offer of a chosen image that carries its story: take its prompt, size and quality, or wave it away.
RowLayout {
    id: bar
    required property ChatWorkspace workspace
    visible: bar.workspace.composer.storyOffer.offered
    spacing: 8

    ComposerPill {
        objectName: "storyOfferButton"
        text: "↺ " + bar.workspace.composer.storyOffer.actionText
        Accessible.name: bar.workspace.composer.storyOffer.actionText
        onClicked: bar.workspace.composer.storyOffer.accept()
    }
    Label {
        Layout.fillWidth: true
        text: bar.workspace.composer.storyOffer.detailText
        color: Theme.textSecondary
        font.pixelSize: 12
        elide: Text.ElideRight
    }
    ToolButton {
        objectName: "storyOfferDismiss"
        text: "×"
        Accessible.name: "不使用"
        onClicked: bar.workspace.composer.storyOffer.dismiss()
    }
}
