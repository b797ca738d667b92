import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace

// The reference-image switch; it follows the stored value, so it moves only once a change is written.
Rectangle {
    id: card
    required property var workspace
    property string detail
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
            Label { text: "本地保存参考图原始数据"; color: Theme.textPrimary; font.weight: Font.DemiBold; font.pixelSize: 15 }
            Label { Layout.fillWidth: true; text: card.detail; wrapMode: Text.Wrap; color: Theme.textSecondary; font.pixelSize: 13 }
        }
        Switch {
            objectName: "retainReferenceImagesSwitch"
            checked: card.workspace.retainReferenceImages
            onToggled: {
                card.workspace.setRetainReferenceImages(checked)
                checked = Qt.binding(() => card.workspace.retainReferenceImages)
            }
        }
    }
}
