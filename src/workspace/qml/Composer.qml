import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Composer
import Velora.Workspace.Timeline

// The floating composer: prompt, pending reference images, size, quality and count, send.
Item {
    id: composer

    required property WorkspaceScreen screen
    property real windowWidth: 1200
    // The glow and the frame light move only while this is set (the user is around); otherwise they rest.
    property bool decorating: true
    readonly property ChatWorkspace workspace: screen.workspace
    readonly property bool hovering: workspace.draft.isDragHovering
    readonly property bool roomy: WorkspaceLayout.composerControlsInOneRow(width)

    // The prompt takes the keyboard only when no dialog is open above the workspace: keys typed into an
    // open dialog must not land in the composer beneath it.
    function focusPrompt() {
        const overlay = composer.Overlay.overlay
        for (let i = 0; overlay && i < overlay.children.length; ++i) {
            if (overlay.children[i].visible)
                return
        }
        prompt.forceActiveFocus()
    }

    Connections {
        target: composer.workspace.draft
        function onTextReplaced() { prompt.cursorPosition = prompt.length }
    }

    implicitHeight: panel.implicitHeight
    scale: hovering ? 1.018 : 1
    Behavior on scale { NumberAnimation { duration: 160 } }

    // The glow pulses back and forth and cycles its tint; a drag over the panel holds it bright.
    property real aura
    SequentialAnimation on aura {
        loops: Animation.Infinite
        paused: running && !composer.decorating
        NumberAnimation { from: 0; to: 1; duration: 3200; easing.type: Easing.InOutSine }
        NumberAnimation { from: 1; to: 0; duration: 3200; easing.type: Easing.InOutSine }
    }
    property int tint: 0
    Timer { interval: 3200; repeat: true; running: composer.decorating; onTriggered: composer.tint = (composer.tint + 1) % 6 }
    readonly property var tints: Theme.composerTints

    Repeater {
        model: 4
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        delegate: Rectangle {
            required property int index
            anchors.fill: panel
            anchors.margins: -(index + 1) * 4
            radius: 30 + (index + 1) * 4
            color: "transparent"
            border.width: 4
            border.color: composer.tints[composer.tint]
            opacity: (composer.hovering ? 0.22 : 0.05 + 0.12 * composer.aura) / (index + 1)
            Behavior on border.color { ColorAnimation { duration: 1200 } }
        }
        // qmllint enable unqualified
    }

    Rectangle {
        id: panel
        width: parent.width
        implicitHeight: column.implicitHeight + 28
        radius: 30
        color: Theme.composerFill
        border.width: composer.hovering ? 1.9 : 1.25
        border.color: composer.hovering ? Theme.cyan : Theme.outline

        ComposerFramePainter {
            anchors.fill: parent
            borderColor: composer.hovering ? Theme.cyan : Theme.outline
            accentColor: Theme.tertiary
            NumberAnimation on progress { from: 0; to: 1; duration: 2200; loops: Animation.Infinite; paused: running && !composer.decorating }
        }

        DropArea {
            anchors.fill: parent
            onEntered: drag => { drag.accept(Qt.CopyAction); composer.workspace.draft.isDragHovering = true }
            onExited: composer.workspace.draft.isDragHovering = false
            onDropped: drop => {
                drop.accept(Qt.CopyAction)
                composer.workspace.composer.handleDrop(drop.urls, drop.getDataAsArrayBuffer("image/png"))
            }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10

            RowLayout {
                spacing: 8
                Label { text: "✎"; color: Theme.textSecondary; Layout.alignment: Qt.AlignTop; topPadding: 8 }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.maximumHeight: 160
                    TextArea {
                        id: prompt
                        objectName: "promptField"
                        Accessible.name: "提示词"
                        enabled: composer.screen.composerView.promptEnabled
                        placeholderText: composer.screen.composerView.composerHint
                        placeholderTextColor: Theme.textSecondary
                        color: Theme.textPrimary
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 15
                        background: null
                        text: composer.workspace.draft.text
                        onTextChanged: composer.workspace.draft.text = text
                        Keys.onReturnPressed: event => {
                            if (event.modifiers & Qt.ShiftModifier) {
                                event.accepted = false
                                return
                            }
                            event.accepted = true
                            composer.workspace.sending.handleSend()
                        }
                        Keys.onEnterPressed: event => { event.accepted = true; composer.workspace.sending.handleSend() }
                        // Images on the clipboard become references; text is pasted as usual.
                        Keys.onPressed: event => {
                            if (event.matches(StandardKey.Paste) && composer.screen.pasteIntoComposer())
                                event.accepted = true
                        }
                        // The menu's 粘贴 takes pictures as Ctrl+V does, text otherwise. The application's style
                        // gives its text areas these; Qt 6.4's qmllint checks them against the toolkit's own.
                        // qmllint disable
                        pastesMore: true
                        canPasteMore: composer.screen.clipboardHasImages
                        onPasteRequested: if (!composer.screen.pasteIntoComposer()) prompt.paste()
                        // qmllint enable
                    }
                }
            }

            StoryOfferBar {
                Layout.fillWidth: true
                offer: composer.workspace.composer.storyOffer
            }

            ColumnLayout {
                visible: composer.screen.composerView.pendingImages.length > 0
                Layout.fillWidth: true
                spacing: 6
                Label { text: composer.screen.composerView.pendingHeading; color: Theme.textSecondary; font.pixelSize: 12 }
                ListView {
                    Layout.fillWidth: true
                    implicitHeight: 80
                    orientation: ListView.Horizontal
                    spacing: 10
                    clip: true
                    model: composer.screen.composerView.pendingImages
                    // qmllint disable unqualified
                    delegate: Column {
                        id: pending
                        required property var modelData
                        required property int index
                        objectName: "pendingImage"
                        width: 72
                        spacing: 4
                        // A button named by its file: a tap, Enter or Space shows the picture.
                        AbstractButton {
                            id: pendingPicture
                            width: 72
                            height: 54
                            focusPolicy: Qt.StrongFocus
                            text: pending.modelData.fileName
                            onClicked: referencePreview.show(pending.modelData.source, false, -1, null, false, -1, pending.modelData.fileName)
                            Keys.onReturnPressed: pendingPicture.clicked()
                            Keys.onEnterPressed: pendingPicture.clicked()
                            HoverHandler { cursorShape: Qt.PointingHandCursor }
                            FocusRing { control: pendingPicture; radius: 8 }
                            Image {
                                objectName: "pendingImagePicture"
                                anchors.fill: parent
                                source: pending.modelData.source
                                sourceSize { width: 144; height: 108 }
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                            Rectangle { anchors.fill: parent; radius: 10; color: "transparent"; border.color: Theme.outline }
                            RoundButton {
                                objectName: "removePendingImage"
                                width: 22
                                height: 22
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: -6
                                text: "✕"
                                Accessible.name: "移除参考图"
                                Accessible.description: pending.modelData.fileName
                                font.pixelSize: 10
                                onClicked: composer.workspace.composer.removeAttachmentAt(pending.index)
                            }
                        }
                        Label {
                            width: 72
                            text: pending.modelData.fileName
                            elide: Text.ElideRight
                            color: Theme.textSecondary
                            font.pixelSize: 11
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: composer.roomy ? 2 : 1
                rowSpacing: 8
                columnSpacing: 8

                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    ComposerPill {
                        text: (composer.screen.composerView.pendingImages.length > 0 ? "❐ " : "＋ ") + composer.screen.composerView.referencePillText
                        enabled: composer.screen.composerView.referenceEnabled
                        onClicked: pickerModel.useNativeDialog ? nativePicker.open() : ownPicker.open()
                    }
                    ComposerPill {
                        objectName: "sizePill"
                        minWidth: 150
                        maxWidth: 210
                        text: composer.screen.composerView.sizePillText
                        onClicked: sizeMenu.open()
                        Menu {
                            id: sizeMenu
                            Repeater {
                                model: composer.screen.composerView.sizeChoices
                                // qmllint disable unqualified
                                delegate: ChoiceMenuItem {
                                    onChosen: value => composer.workspace.composer.updateSize(value)
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }
                    ComposerPill {
                        minWidth: 150
                        maxWidth: 210
                        text: composer.screen.composerView.qualityPillText
                        onClicked: qualityMenu.open()
                        Menu {
                            id: qualityMenu
                            Repeater {
                                model: composer.screen.composerView.qualityChoices
                                // qmllint disable unqualified
                                delegate: ChoiceMenuItem {
                                    onChosen: value => composer.workspace.composer.updateQuality(value)
                                }
                                // qmllint enable unqualified
                            }
                        }
                    }
                    ComposerPill {
                        objectName: "countPill"
                        minWidth: 96
                        text: composer.screen.composerView.countPillText
                        onClicked: countMenu.open()
                        Menu {
                            id: countMenu
                            Repeater {
                                model: composer.screen.composerView.countChoices
                                // qmllint disable unqualified
                                delegate: ChoiceMenuItem {
                                    objectName: "countChoice"
                                    onChosen: value => composer.workspace.composer.updateCount(value)
                                }
                                // qmllint enable unqualified
                            }
                            MenuItem {
                                objectName: "countNote"
                                visible: text.length > 0
                                height: visible ? implicitHeight : 0
                                enabled: false
                                text: composer.screen.composerView.countNote
                            }
                        }
                    }
                }

                Button {
                    id: sendButton
                    objectName: "sendButton"
                    Layout.alignment: Qt.AlignRight | Qt.AlignBottom
                    implicitWidth: 80
                    implicitHeight: 48
                    // With nothing to send while generations run, it stops the one started last.
                    enabled: composer.screen.composerView.sendEnabled || composer.screen.composerView.stopOffered
                    onClicked: composer.screen.composerView.stopOffered ? composer.workspace.lock.stop()
                                                           : composer.workspace.sending.handleSend()
                    Accessible.name: composer.screen.composerView.stopOffered ? "停止生成" : "发送"
                    ToolTip.visible: hovered
                    ToolTip.text: composer.screen.composerView.stopOffered ? composer.screen.shortcuts.tooltip("停止生成", KeyboardShortcuts.Stop)
                                                                           : composer.screen.shortcuts.tooltip("发送", KeyboardShortcuts.Send)
                    Shortcut {
                        sequence: "Esc"
                        enabled: composer.workspace.lock.isSending
                        onActivated: composer.workspace.lock.stop()
                    }
                    contentItem: Item {
                        Label {
                            objectName: "sendLabel"
                            anchors.centerIn: parent
                            text: "发送"
                            color: "white"
                            font.weight: Font.Bold
                            opacity: composer.screen.composerView.stopOffered ? 0 : 1
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                        }
                        SpinnerPainter {
                            objectName: "sendSpinner"
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            color: "white"
                            opacity: composer.screen.composerView.stopOffered ? 1 : 0
                            visible: opacity > 0
                            Behavior on opacity { NumberAnimation { duration: 180 } }
                            RotationAnimator on rotation {
                                from: 0
                                to: 360
                                duration: 900
                                loops: Animation.Infinite
                                running: composer.screen.composerView.stopOffered
                            }
                        }
                        Rectangle {
                            objectName: "stopGlyph"
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 1
                            color: "white"
                            visible: composer.screen.composerView.stopOffered
                        }
                    }
                    background: Rectangle {
                        radius: Theme.buttonRadius
                        color: sendButton.enabled ? Theme.primary : Theme.disabledButton
                    }
                }
            }
        }
    }

    ImagePickerModel { id: pickerModel; startFolderUrl: composer.screen.pictureFolderUrl }
    FileDialog {
        id: nativePicker
        fileMode: FileDialog.OpenFiles
        currentFolder: pickerModel.startFolderUrl
        nameFilters: ["Images (*.bmp *.gif *.jpeg *.jpg *.png)"]
        onAccepted: composer.workspace.composer.addPickedFiles(selectedFiles)
    }
    ImagePicker {
        id: ownPicker
        startFolderUrl: composer.screen.pictureFolderUrl
        onPicked: files => composer.workspace.composer.addPickedFiles(files)
    }

    ImagePreview {
        id: referencePreview
        screen: composer.screen
        barrierLabel: "预览参考图"
        barrierOpacity: 0.87
        tileSourceSize: Qt.size(144, 108)
    }
}
