import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace
import Velora.Workspace.Download
import Velora.Workspace.Timeline

// Text, stored reference images and generated images of one message.
ColumnLayout {
    id: content

    required property WorkspaceScreen screen
    property var messageId
    property string text
    property bool isUser: false
    property var generatedImages: []
    property var localImages: []
    // A remark on the answer, with its repair ("只保留涂抹区域").
    property string note
    // The screen's one image preview.
    required property ImagePreview preview

    spacing: 12

    // The context menu of this message's generated images.
    ActionMenu {
        id: imageMenu
        property int imageIndex: -1
        function popupFor(index) {
            imageIndex = index
            entries = content.screen.imageMenu(content.messageId, index)
            popup()
        }
        onChosen: action => content.screen.runMenuAction(action, content.messageId, imageIndex)
    }

    Item {
        id: textBlock
        visible: content.text.length > 0
        Layout.alignment: content.isUser ? Qt.AlignRight : Qt.AlignLeft
        Layout.maximumWidth: content.Layout.maximumWidth
        implicitWidth: textBox.width
        implicitHeight: textBox.height + copyButton.height + 4

        HoverHandler { id: hover }

        Rectangle {
            id: textBox
            anchors.right: content.isUser ? parent.right : undefined
            width: Math.min(messageText.implicitWidth, content.Layout.maximumWidth - 28) + 28
            height: messageText.implicitHeight + 22
            radius: 20
            color: content.isUser ? Theme.primary : Theme.card
            border.color: content.isUser ? "transparent" : Theme.outlineVariant
            TextEdit {
                id: messageText
                objectName: "messageText"
                x: 14
                y: 11
                width: Math.min(implicitWidth, content.Layout.maximumWidth - 28)
                text: content.text
                readOnly: true
                selectByMouse: true
                Accessible.role: Accessible.StaticText
                Accessible.name: content.text
                wrapMode: TextEdit.Wrap
                color: content.isUser ? "white" : Theme.textPrimary
                selectionColor: Theme.secondary
                horizontalAlignment: content.isUser ? TextEdit.AlignRight : TextEdit.AlignLeft
                font.pixelSize: 15
            }
            // The platform's usual menu for selectable text; left clicks go on selecting.
            MouseArea {
                anchors.fill: messageText
                acceptedButtons: Qt.RightButton
                cursorShape: Qt.IBeamCursor
                onClicked: mouse => {
                    textMenu.entries = content.screen.messageMenu(content.messageId)
                    textMenu.popup()
                }
            }
            // The message's own actions (a user's: its text, into the composer), then the selection's.
            ActionMenu {
                id: textMenu
                focus: false // the text keeps the focus, and with it the selection the menu acts on
                onChosen: action => content.screen.runMenuAction(action, content.messageId, -1)
                MenuItem { text: "复制"; enabled: messageText.selectedText.length > 0; onTriggered: messageText.copy() }
                MenuItem { objectName: "selectAllItem"; text: "全选"; onTriggered: messageText.selectAll() }
            }
        }
        Button {
            id: copyButton
            objectName: "copyButton"
            anchors.top: textBox.bottom
            anchors.topMargin: 4
            anchors.right: content.isUser ? parent.right : undefined
            flat: true
            implicitHeight: 26
            padding: 4
            text: "复制"
            Accessible.description: content.text
            // Fades in under the pointer; shown at once whenever Tab brings the focus to it.
            property real shownByPointer: hover.hovered ? 1 : 0
            Behavior on shownByPointer { NumberAnimation { duration: 140 } }
            opacity: copyButton.activeFocus ? 1 : shownByPointer
            contentItem: Row {
                spacing: 5
                LineIconPainter {
                    shape: LineIconPainter.Copy
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    color: Theme.textSecondary
                }
                Label { text: copyButton.text; color: Theme.textSecondary; font.pixelSize: 12 }
            }
            background: Rectangle { radius: 8; color: copyButton.hovered ? Theme.card : "transparent" }
            onClicked: content.screen.copyText(content.text)
        }
    }

    Repeater {
        model: content.localImages
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        delegate: ImageTile {
            id: localTile
            required property var modelData
            required property int index
            Layout.alignment: content.isUser ? Qt.AlignRight : Qt.AlignLeft
            view: content.screen.timelineView
            text: localTile.modelData.name
            source: localTile.modelData.tileSource
            onOpened: content.preview.show(localTile.modelData.source, false, localTile.index, content.messageId, false, -1, localTile.modelData.name)
            onQuoted: content.screen.workspace.composer.quoteLocalImage(content.messageId, localTile.index)
        }
        // qmllint enable unqualified
    }

    // Several images of one answer (variations) stand side by side, each with its own actions.
    GridLayout {
        objectName: "generatedImageGrid"
        visible: content.generatedImages.length > 0
        Layout.alignment: content.isUser ? Qt.AlignRight : Qt.AlignLeft
        columns: WorkspaceLayout.imageGridColumns(content.generatedImages.length, content.Layout.maximumWidth)
        columnSpacing: 12
        rowSpacing: 12

        Repeater {
            model: content.generatedImages
            // qmllint disable unqualified
            delegate: ColumnLayout {
                id: generated
                required property var modelData
                required property int index
                Layout.alignment: (content.isUser ? Qt.AlignRight : Qt.AlignLeft) | Qt.AlignTop
                spacing: 6
                ImageTile {
                    objectName: "generatedImageTile"
                    Layout.alignment: content.isUser ? Qt.AlignRight : Qt.AlignLeft
                    view: content.screen.timelineView
                    text: generated.modelData.name
                    source: generated.modelData.tileSource
                    onOpened: content.preview.show(generated.modelData.source, true, generated.index, content.messageId, true, -1, generated.modelData.name)
                    onQuoted: content.screen.workspace.composer.quoteGeneratedImage(content.messageId, generated.index)
                    onMenuRequested: imageMenu.popupFor(generated.index)
                    onDragStarted: from => content.screen.dragImage(from, content.messageId, generated.index)
                }
                ImageDownloadControl {
                    objectName: "downloadSlot"
                    Layout.alignment: content.isUser ? Qt.AlignRight : Qt.AlignLeft
                    service: content.screen.downloads
                    messageId: content.messageId
                    imageIndex: generated.index
                    imageName: generated.modelData.name
                    alignRight: content.isUser
                }
            }
            // qmllint enable unqualified
        }
    }

    Rectangle {
        objectName: "editNote"
        visible: content.note.length > 0
        Layout.alignment: Qt.AlignLeft
        implicitWidth: noteRow.implicitWidth + 20
        implicitHeight: noteRow.implicitHeight + 12
        radius: 12
        color: Qt.rgba(0xF5 / 255, 0x9E / 255, 0x0B / 255, 0.12)
        border.color: Qt.rgba(0xF5 / 255, 0x9E / 255, 0x0B / 255, 0.45)
        RowLayout {
            id: noteRow
            anchors.centerIn: parent
            spacing: 10
            Label { text: "⚠ " + content.note; color: "#FCD34D"; font.pixelSize: 13 }
            Button {
                objectName: "keepBrushedRegionButton"
                text: "只保留涂抹区域"
                flat: true
                font.pixelSize: 13
                onClicked: content.screen.workspace.edits.keepOnlyBrushedRegion(content.messageId)
            }
        }
    }
}
