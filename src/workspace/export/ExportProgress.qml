import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Export

// The running export over everything else: how far it is, and its cancel.
Popup {
    id: bar
    required property ExportController exports
    parent: Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 28 : 0
    visible: bar.exports.isBusy
    closePolicy: Popup.NoAutoClose
    padding: 14
    background: Rectangle { radius: 16; color: Theme.card; border.color: Theme.outline }

    contentItem: RowLayout {
        spacing: 12
        Label {
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
            text: bar.exports.statusText
            color: Theme.textPrimary
            font.pixelSize: 13
        }
        ProgressBar {
            Layout.preferredWidth: 180
            value: bar.exports.progress
        }
        Button {
            objectName: "exportCancel"
            text: "取消导出"
            onClicked: bar.exports.cancel()
        }
    }
}
