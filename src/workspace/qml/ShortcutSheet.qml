import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace

// "键盘快捷键": every shortcut of the workspace, its keys beside what they do.
AppDialog {
    id: sheet
    objectName: "shortcutSheet"
    required property KeyboardShortcuts shortcuts
    title: "键盘快捷键"
    width: Math.min(480, (parent ? parent.width : 520) - 40)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    defaultButton: closeButton

    Repeater {
        model: sheet.shortcuts.sheetRows
        // qmllint disable unqualified
        delegate: RowLayout {
            required property var modelData
            objectName: "shortcutRow"
            Layout.fillWidth: true
            spacing: 18
            Label {
                Layout.preferredWidth: 130
                text: modelData.keys
                color: Theme.secondary
                font.weight: Font.Bold
            }
            Label { Layout.fillWidth: true; text: modelData.description; color: Theme.textPrimary; wrapMode: Text.Wrap }
        }
        // qmllint enable unqualified
    }
    buttons: DialogButton { id: closeButton; text: "关闭"; emphasised: true; onClicked: sheet.close() }
}
