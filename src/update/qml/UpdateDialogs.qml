import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Update

// The offer, the progress of an accepted update and the final dialog; all state lives in `flow`.
Item {
    id: host
    required property UpdateFlow flow

    // The offer: "稍后提醒" and a click outside only exist when the update is not forced.
    AppDialog {
        id: offerDialog
        objectName: "updateOfferDialog"
        visible: host.flow ? host.flow.offerVisible : false
        closePolicy: host.flow && host.flow.offerForced ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        title: "🎉 发现新版本"
        onClosed: if (host.flow && host.flow.offerVisible) host.flow.remindLater()
        // The emphasised action is the default one: Enter accepts the offer, as in any desktop dialog, or
        // dismisses it where this installation cannot download.
        defaultButton: host.flow && host.flow.offerCanDownload ? downloadButton : offerDismissButton

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label { text: host.flow ? host.flow.offerVersionText : ""; color: Theme.textPrimary; font.weight: Font.DemiBold }
            Label { text: "更新内容:"; color: Theme.textPrimary }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(notes.implicitHeight, 150)
                clip: true
                Label {
                    id: notes
                    width: offerDialog.availableWidth
                    text: host.flow ? host.flow.offerNotes : ""
                    wrapMode: Text.Wrap
                    color: Theme.textSecondary
                }
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: host.flow ? host.flow.offerHint : ""
                wrapMode: Text.Wrap
                color: Theme.textPrimary
            }
        }
        buttons: [
            DialogButton {
                id: offerDismissButton
                text: host.flow ? host.flow.offerDismissText : ""
                visible: host.flow ? !host.flow.offerForced : false
                emphasised: host.flow ? !host.flow.offerCanDownload : false
                onClicked: host.flow.remindLater()
            },
            DialogButton {
                text: "打开下载页"
                visible: host.flow ? host.flow.offerCanOpenPage : false
                onClicked: host.flow.openDownloadPage()
            },
            DialogButton {
                id: downloadButton
                text: "下载更新"
                visible: host.flow ? host.flow.offerCanDownload : false
                emphasised: true
                onClicked: host.flow.downloadUpdate()
            }
        ]
    }

    // The progress of an accepted update: no buttons, and a click outside does not close it.
    AppDialog {
        id: progressDialog
        objectName: "updateProgressDialog"
        closePolicy: Popup.NoAutoClose
        visible: host.flow ? host.flow.progressVisible : false
        title: host.flow ? host.flow.progressTitle : ""
        width: Math.min(420, (parent ? parent.width : 460) - 40)

        ProgressBar {
            Layout.fillWidth: true
            indeterminate: host.flow ? host.flow.progressValue < 0 : true
            value: host.flow ? Math.max(0, host.flow.progressValue) : 0
        }
        Label {
            Layout.fillWidth: true
            text: host.flow ? host.flow.progressMessage : ""
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            color: Theme.textPrimary
        }
        Label { text: host.flow ? host.flow.progressLabel : ""; font.pixelSize: 13; color: Theme.textSecondary }
        Label { text: host.flow ? host.flow.attemptLabel : ""; font.pixelSize: 11; color: Theme.textSecondary }
    }

    AppDialog {
        id: resultDialog
        objectName: "updateResultDialog"
        visible: host.flow ? host.flow.resultVisible : false
        title: host.flow ? host.flow.resultTitle : ""
        onClosed: if (host.flow && host.flow.resultVisible) host.flow.dismissResult()
        Label {
            Layout.fillWidth: true
            text: host.flow ? host.flow.resultMessage : ""
            wrapMode: Text.Wrap
            color: Theme.textPrimary
        }
        defaultButton: dismissButton
        buttons: DialogButton { id: dismissButton; text: "知道了"; emphasised: true; onClicked: resultDialog.close() }
    }
}
