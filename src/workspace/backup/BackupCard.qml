import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Backup
import Velora.Workspace.Dialogs

// Backup and restore of the local data: the two buttons, their file dialogs and the progress of a backup.
// On the page's own background, as its other buttons, so they stand out alike.
Item {
    id: card
    required property BackupController backup
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 8
        PrivacyParagraph { text: "备份与恢复"; strong: true }
        Label {
            Layout.fillWidth: true
            text: "备份会把全部会话、消息和图片写入一个文件，生成进行时也可以备份。从备份恢复会先检查文件，再用备份替换当前全部本地数据（不会合并）；恢复成功前，当前数据会另存一份。"
            wrapMode: Text.Wrap
            color: Theme.textSecondary
            font.pixelSize: 13
        }
        RowLayout {
            spacing: 10
            Button {
                objectName: "backupButton"
                text: "备份本地数据…"
                enabled: !card.backup.isBusy
                onClicked: saveDialog.open()
            }
            Button {
                objectName: "restoreButton"
                text: "从备份恢复…"
                enabled: !card.backup.isBusy
                onClicked: openDialog.open()
            }
        }
        ProgressBar {
            Layout.preferredWidth: 240
            visible: card.backup.isBusy
            indeterminate: card.backup.progress < 0
            value: Math.max(0, card.backup.progress)
        }
        Label {
            visible: card.backup.isBusy
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
            text: card.backup.statusText
            color: Theme.textSecondary
            font.pixelSize: 12
        }
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        selectedFile: card.backup.suggestedFileName
        nameFilters: ["Velora 备份 (*.db)"]
        onAccepted: card.backup.backupTo(selectedFile)
    }
    FileDialog {
        id: openDialog
        fileMode: FileDialog.OpenFile
        nameFilters: ["Velora 备份 (*.db)", "所有文件 (*)"]
        onAccepted: card.backup.restoreFrom(selectedFile)
    }
}
