import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Editing
import Velora.Theme
import Velora.Workspace.Dialogs

// The workspace's dialogs and its transient message bar; answers go back through dialogs.answer().
Item {
    id: host
    required property DialogBridge dialogs
    // The message bar floats in a band this far below the window's top edge (the status strip's), centred in
    // it, so that it covers neither the answers nor their actions.
    property real noticeTopMargin: 28
    property real noticeBandHeight: 0

    Connections {
        target: host.dialogs
        function onErrorRequested(message) { errorDialog.message = message; errorDialog.open() }
        function onNoticeRequested(message, durationMs) { notice.show(message, durationMs, "", 0) }
        function onActionNoticeRequested(message, actionLabel, noticeId) { notice.show(message, 8000, actionLabel, noticeId) }
        function onConfirmRequested(requestId, title, text, confirmLabel, destructive, cancelLabel) {
            confirmDialog.requestId = requestId
            confirmDialog.title = title
            confirmDialog.text = text
            confirmDialog.confirmLabel = confirmLabel
            confirmDialog.destructive = destructive
            confirmDialog.cancelLabel = cancelLabel
            confirmDialog.open()
        }
        function onRenameRequested(requestId, currentTitle) {
            renameDialog.requestId = requestId
            titleField.text = currentTitle
            renameDialog.open()
            titleField.selectAll()
        }
        function onExitQuestionRequested(requestId) { exitDialog.requestId = requestId; exitDialog.open() }
        function onExitQuestionWithdrawn(requestId) { if (exitDialog.requestId === requestId) exitDialog.close() }
        function onInpaintEditorRequested(editor) {
            (inpaintPage.createObject(host, { editor: editor }) as InpaintEditorPage).open()
        }
        function onOutpaintDialogRequested(config) {
            (outpaintDialog.createObject(host, { config: config }) as OutpaintConfigDialog).open()
        }
    }

    // Each opening starts afresh; the page or dialog goes away once closed.
    Component {
        id: inpaintPage
        InpaintEditorPage {
            onClosed: destroy()
            Component.onDestruction: editor.dispose()
        }
    }
    Component { id: outpaintDialog; OutpaintConfigDialog { onClosed: destroy() } }

    AppDialog {
        id: errorDialog
        objectName: "errorDialog"
        property string message
        title: "提示"
        // Selectable, so an address or an error code in it can be copied.
        TextEdit {
            objectName: "errorMessage"
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            text: errorDialog.message
            wrapMode: Text.Wrap
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            color: Theme.textPrimary
            selectionColor: Theme.primary
            selectedTextColor: "white"
            font.family: Theme.fontFamily
        }
        defaultButton: okButton
        buttons: DialogButton { id: okButton; text: "确定"; emphasised: true; onClicked: errorDialog.accept() }
    }

    ConfirmDialog {
        id: confirmDialog
        objectName: "confirmDialog"
        property int requestId
        property bool answered: false
        onAboutToShow: answered = false
        onAccepted: { answered = true; host.dialogs.answer(requestId, true) }
        onClosed: if (!answered) host.dialogs.answer(requestId, false)
    }

    AppDialog {
        id: renameDialog
        objectName: "renameDialog"
        property int requestId
        property bool answered: false
        title: "重命名会话"
        width: Math.min(420, host.width - 40)
        onAboutToShow: answered = false
        // Enter in the field saves, as the default button.
        defaultButton: saveButton
        initialFocus: titleField
        AppTextField {
            id: titleField
            Layout.fillWidth: true
            Accessible.name: "会话名称"
            placeholderText: "输入新的会话名称"
            maximumLength: host.dialogs.titleMaxLength
        }
        Label {
            Layout.alignment: Qt.AlignRight
            text: titleField.length + "/" + host.dialogs.titleMaxLength
            color: Theme.textSecondary
            font.pixelSize: 11
        }
        buttons: [
            DialogButton { text: "取消"; onClicked: renameDialog.reject() },
            DialogButton { id: saveButton; text: "保存"; emphasised: true; onClicked: renameDialog.accept() }
        ]
        onAccepted: { answered = true; host.dialogs.answer(requestId, titleField.text.trim()) }
        onClosed: if (!answered) host.dialogs.answer(requestId, null)
    }

    AppDialog {
        id: exitDialog
        objectName: "exitDialog"
        property int requestId
        // Escape keeps generating, as "继续生成" does; a tap beside it does nothing.
        closePolicy: Popup.CloseOnEscape
        title: "注意"
        width: Math.min(440, host.width - 40)
        Label { Layout.fillWidth: true; text: "注意！若生成期间退出将可能会中断生成！！！"; wrapMode: Text.Wrap; color: Theme.textPrimary }
        // Answered with the choice's number: 0 keep generating, 1 stop and exit, 2 exit anyway.
        property int choice: 0
        defaultButton: keepGenerating
        buttons: [
            DialogButton { id: keepGenerating; objectName: "continueGenerating"; text: "继续生成"; emphasised: true; onClicked: exitDialog.close() },
            DialogButton { objectName: "stopAndExit"; text: "停止并退出"; dangerous: true; onClicked: { exitDialog.choice = 1; exitDialog.close() } },
            DialogButton { objectName: "exitAnyway"; text: "仍然退出"; dangerous: true; onClicked: { exitDialog.choice = 2; exitDialog.close() } }
        ]
        onClosed: host.dialogs.answer(requestId, choice)
        onAboutToShow: choice = 0
    }

    Rectangle {
        id: notice
        objectName: "noticeBar"
        // Announced: assistive technology reads an alert out as it appears or its text changes.
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.message
        property string message
        // Its one button, if any, and the bar it belongs to.
        property string actionLabel
        property int noticeId
        function show(text, durationMs, label, id) {
            message = text
            actionLabel = label
            noticeId = id
            hideTimer.interval = durationMs > 0 ? durationMs : 4000
            hideTimer.restart()
            opacity = 1
        }
        parent: Overlay.overlay
        z: 1000
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        y: host.noticeTopMargin + Math.max(0, (host.noticeBandHeight - height) / 2)
        width: Math.min(noticeRow.implicitWidth + 40, host.width - 40)
        height: noticeRow.implicitHeight + 24
        radius: Theme.barRadius
        color: Theme.card
        border.color: Theme.outline
        opacity: 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 160 } }
        RowLayout {
            id: noticeRow
            anchors.centerIn: parent
            spacing: 12
            Label {
                id: noticeLabel
                Layout.maximumWidth: host.width - 80 - (noticeAction.visible ? noticeAction.implicitWidth + 12 : 0)
                text: notice.message
                color: Theme.textPrimary
                font.weight: Font.Medium
                wrapMode: Text.Wrap
            }
            Button {
                id: noticeAction
                objectName: "noticeAction"
                visible: notice.actionLabel.length > 0
                text: notice.actionLabel
                flat: true
                onClicked: { host.dialogs.runNoticeAction(notice.noticeId); notice.opacity = 0 }
            }
        }
        // The bar stays while the pointer is on it, so its button can be reached.
        HoverHandler { id: noticeHover }
        Timer { id: hideTimer; onTriggered: if (noticeHover.hovered) restart(); else notice.opacity = 0 }
    }
}
