import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Editing

// The full-window inpaint editor: brush the region to repaint on the preview, describe it, submit.
Popup {
    id: page

    required property InpaintEditor editor

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    dim: false
    padding: 0
    // Escape asks first when there is brushed work to lose.
    closePolicy: Popup.NoAutoClose
    onClosed: editor.cancel()
    background: Rectangle { color: "#F4F6FB" }
    // Dark text on the light page for the controls that take their colours from the palette.
    palette.windowText: "#0F172A"
    palette.buttonText: "#0F172A"
    palette.text: "#0F172A"
    palette.window: "#FFFFFF"
    palette.mid: "#2563EB"

    Connections {
        target: page.editor
        function onClosed() { page.close() }
        // The question takes the keyboard while it shows, on its safe choice; then the page has it back.
        function onAskingToDiscardChanged() {
            if (page.editor.askingToDiscard)
                keepEditingButton.forceActiveFocus(Qt.TabFocusReason)
            else
                pageBody.forceActiveFocus()
        }
    }

    ColumnLayout {
        id: pageBody
        anchors.fill: parent
        spacing: 0
        focus: true
        // Beneath the question nothing takes a key or the focus.
        enabled: !page.editor.askingToDiscard
        Keys.onEscapePressed: event => {
            event.accepted = true
            if (page.editor.askingToDiscard)
                page.editor.keepEditing()
            else
                page.editor.requestCancel()
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: "white"
            border.color: "#E2E8F0"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                ToolButton {
                    objectName: "inpaintCloseButton"
                    text: "✕"
                    Accessible.name: "关闭"
                    font.pixelSize: 18
                    onClicked: page.editor.requestCancel()
                }
                Label { text: "区域重绘"; font.pixelSize: 18; font.weight: Font.DemiBold; color: "#0F172A" }
                Item { Layout.fillWidth: true }
            }
        }

        ScrollView {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            // The 24 above and below the columns belong to the scroll length: the last row ends on screen.
            contentHeight: columns.implicitHeight + 48
            clip: true
            ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

            GridLayout {
                id: columns
                readonly property bool sideBySide: page.editor.isSideBySide(body.availableWidth)
                width: body.availableWidth - 48
                x: 24
                y: 24
                columns: sideBySide ? 2 : 1
                columnSpacing: 24
                rowSpacing: 24

                // Preview panel
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 7
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: previewColumn.implicitHeight + 40
                    radius: 20
                    color: "white"
                    border.color: "#E2E8F0"
                    ColumnLayout {
                        id: previewColumn
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 8
                        Label { text: "涂抹需要重绘的区域"; font.pixelSize: 18; font.weight: Font.DemiBold; color: "#0F172A" }
                        Label {
                            Layout.fillWidth: true
                            text: "先在图上涂抹，再输入一句自然语言描述，提交后仅修改你选中的部分。"
                            wrapMode: Text.Wrap
                            color: "#475569"
                        }
                        Rectangle {
                            id: surface
                            objectName: "brushSurface"
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            implicitHeight: page.editor.surfaceHeight
                            radius: 16
                            color: "#E2E8F0"
                            onWidthChanged: page.editor.layoutSurface(width)
                            Component.onCompleted: page.editor.layoutSurface(width)

                            Column {
                                anchors.centerIn: parent
                                spacing: 10
                                visible: page.editor.previewStatus === InpaintEditor.Loading
                                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                                Label { text: "正在加载重绘预览…"; color: "#475569" }
                            }
                            Label {
                                anchors.centerIn: parent
                                visible: page.editor.previewStatus === InpaintEditor.Failed
                                text: page.editor.previewFailure
                                color: "#B42318"
                            }
                            PreviewImagePainter { anchors.fill: parent; editor: page.editor }
                            BrushSelectionPainter { anchors.fill: parent; editor: page.editor }
                            BrushCursorPainter { anchors.fill: parent; editor: page.editor }
                            MouseArea {
                                anchors.fill: parent
                                enabled: page.editor.previewStatus === InpaintEditor.Ready
                                hoverEnabled: true
                                preventStealing: true
                                cursorShape: Qt.CrossCursor
                                onPressed: mouse => page.editor.pressAt(mouse.x, mouse.y)
                                onPositionChanged: mouse => pressed ? page.editor.dragTo(mouse.x, mouse.y)
                                                                    : page.editor.hoverAt(mouse.x, mouse.y)
                                onReleased: page.editor.release()
                                onCanceled: page.editor.release()
                            }
                        }
                    }
                }

                // Controls panel
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredWidth: 5
                    Layout.maximumWidth: columns.sideBySide ? 420 : Infinity
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: controls.implicitHeight + 40
                    radius: 20
                    color: "white"
                    border.color: "#E2E8F0"
                    ColumnLayout {
                        id: controls
                        x: 20
                        y: 20
                        width: parent.width - 40
                        spacing: 12
                        Label { text: "重绘描述"; color: "#334155"; font.weight: Font.Medium }
                        TextArea {
                            id: prompt
                            objectName: "inpaintPrompt"
                            Accessible.name: "重绘描述"
                            Layout.fillWidth: true
                            // Up to four lines, then it scrolls inside.
                            Layout.maximumHeight: font.pixelSize * 1.4 * 4 + topPadding + bottomPadding
                            placeholderText: "例如：把这个区域改成金色浮雕徽章，保持其余区域不变"
                            wrapMode: TextEdit.Wrap
                            color: "#0F172A"
                            placeholderTextColor: "#64748B"
                            text: page.editor.promptText
                            onTextChanged: page.editor.promptText = text
                            background: Rectangle { radius: 12; color: "#F8FAFC"; border.color: prompt.activeFocus ? "#2563EB" : "#CBD5E1" }
                        }
                        Label { text: page.editor.brushLabel; font.weight: Font.Bold; color: "#0F172A" }
                        RowLayout {
                            Layout.fillWidth: true
                            Slider {
                                objectName: "brushSlider"
                                Accessible.name: "画笔大小"
                                Layout.fillWidth: true
                                from: page.editor.minBrushRadius
                                to: page.editor.maxBrushRadius
                                stepSize: page.editor.brushRadiusStep
                                snapMode: Slider.SnapAlways
                                value: page.editor.brushRadius
                                onMoved: page.editor.brushRadius = value
                            }
                            Label { text: page.editor.brushValueLabel; color: "#475569" }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "提示：你涂抹到的区域会被重新生成，其余部分尽量保持不变。"
                            wrapMode: Text.Wrap
                            color: "#475569"
                            font.pixelSize: 13
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            QuietButton {
                                objectName: "undoStrokeButton"
                                text: "↶"
                                Accessible.name: "撤销上一笔"
                                font.pixelSize: 18
                                implicitWidth: 44
                                enabled: page.editor.hasStroke
                                ToolTip.visible: hovered
                                ToolTip.text: "撤销上一笔"
                                onClicked: page.editor.undoStroke()
                            }
                            QuietButton {
                                objectName: "clearStrokesButton"
                                text: "清空涂抹"
                                enabled: page.editor.hasStroke
                                onClicked: page.editor.clearStrokes()
                            }
                            Item { Layout.fillWidth: true }
                            QuietButton { objectName: "inpaintCancelButton"; text: "取消"; onClicked: page.editor.cancel() }
                            PrimaryButton {
                                objectName: "startInpaintButton"
                                text: "开始重绘"
                                enabled: page.editor.hasStroke
                                onClicked: page.editor.submit()
                            }
                        }
                    }
                }
            }
        }
    }

    // Escape or ✕ with brushed work: the question before it is thrown away.
    // "继续编辑" is its default: Enter and Escape keep the strokes, only "放弃" throws them away.
    Rectangle {
        objectName: "discardQuestion"
        anchors.fill: parent
        visible: page.editor.askingToDiscard
        // A dialog of its own to assistive technology, over the page it stands for.
        Accessible.role: Accessible.Dialog
        Accessible.name: "放弃涂抹的区域？"
        Accessible.description: "关闭后，已涂抹的区域和描述不会保留。"
        color: Qt.rgba(0.06, 0.09, 0.16, 0.45)
        Keys.onEscapePressed: page.editor.keepEditing()
        readonly property bool pressesDefaultOnEnter: true // not taken by the focused button (ButtonKeys)
        Keys.onReturnPressed: page.editor.keepEditing()
        Keys.onEnterPressed: page.editor.keepEditing()
        MouseArea { anchors.fill: parent } // the page beneath takes no input meanwhile
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(400, parent.width - 40)
            implicitHeight: question.implicitHeight + 48
            radius: 20
            color: "white"
            border.color: "#E2E8F0"
            ColumnLayout {
                id: question
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16
                Label { text: "放弃涂抹的区域？"; font.pixelSize: 18; font.weight: Font.DemiBold; color: "#0F172A" }
                Label {
                    Layout.fillWidth: true
                    text: "关闭后，已涂抹的区域和描述不会保留。"
                    wrapMode: Text.Wrap
                    color: "#475569"
                }
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: 8
                    QuietButton { id: keepEditingButton; objectName: "keepEditingButton"; text: "继续编辑"; onClicked: page.editor.keepEditing() }
                    PrimaryButton { objectName: "discardButton"; text: "放弃"; dangerous: true; onClicked: page.editor.cancel() }
                }
            }
        }
    }
}
