import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Dialogs
import Velora.Workspace.Templates
import Velora.Workspace.Timeline

// The template library as a bottom sheet over 90 % of the window; a fresh state each time it opens.
Popup {
    id: sheet
    objectName: "templateSheet"
    required property DialogBridge dialogs
    property int requestId: -1
    property bool answered: false

    function finish(prompt) {
        answered = true
        dialogs.answer(requestId, prompt)
        close()
    }

    Connections {
        target: sheet.dialogs
        function onTemplateLibraryRequested(requestId) {
            sheet.requestId = requestId
            sheet.answered = false
            sheet.open()
        }
    }

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? parent.width : 0
    height: parent ? Math.round(parent.height * 0.9) : 0
    // How far the sheet has risen (0 hidden, 1 open): animated instead of `y`, which stays bound.
    property real risen: 0
    y: parent ? parent.height - height * risen : 0
    padding: 0
    onClosed: if (!answered) dialogs.answer(requestId, null)

    enter: Transition { NumberAnimation { property: "risen"; from: 0; to: 1; duration: 240; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "risen"; from: 1; to: 0; duration: 200; easing.type: Easing.InCubic } }

    background: Rectangle {
        color: Theme.surface
        radius: 28
        border.color: Theme.outline
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: Theme.surface }
    }

    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: Loader { // qmllint disable deferred-property-id
        active: sheet.visible
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        sourceComponent: ColumnLayout {
            spacing: 0
            PromptTemplateSheet { id: sheetState; Component.onCompleted: start() }

            // Drag handle: pulling the sheet down far enough closes it.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 26
                Rectangle { anchors.centerIn: parent; width: 44; height: 5; radius: 3; color: Theme.outline }
                DragHandler {
                    target: null
                    yAxis.enabled: true
                    xAxis.enabled: false
                    onActiveChanged: if (!active && translation.y > 90) sheet.close()
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 10
                LineIconPainter { objectName: "templateSheetIcon"; shape: LineIconPainter.Book; width: 22; height: 22; color: Theme.cyan }
                Label {
                    text: "提示词模板库"
                    color: Theme.textPrimary
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Item { Layout.fillWidth: true }
                SheetCloseButton { objectName: "closeTemplateSheet"; onClicked: sheet.close() }
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: 12
                currentIndex: sheetState.status === PromptTemplateSheet.Loading ? 0
                            : sheetState.status === PromptTemplateSheet.Ready ? 2 : 1
                Item { BusyIndicator { anchors.centerIn: parent; running: true } }
                Item {
                    Label {
                        objectName: "templateStatus"
                        anchors.centerIn: parent
                        text: sheetState.statusText
                        color: Theme.textSecondary
                        font.pixelSize: 15
                    }
                }
                PromptTemplateCategoryView {
                    library: sheetState
                    onTemplateChosen: prompt => sheet.finish(prompt)
                    onTemplateOpened: card => detail.show(card)
                }
            }
        }
        // qmllint enable unqualified
    }

    AppDialog {
        id: detail
        objectName: "templateDetail"
        property var card: ({})
        function show(c) { card = c; open() }
        title: card.title || ""
        width: Math.min(560, sheet.width - 40)
        defaultButton: useButton
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(promptText.implicitHeight, sheet.height - 240)
            TextArea {
                id: promptText
                Accessible.name: "模板提示词"
                text: detail.card.prompt || ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.textPrimary
                background: null
            }
        }
        buttons: [
            DialogButton { objectName: "closeTemplateDetail"; text: "关闭"; onClicked: detail.reject() },
            DialogButton { id: useButton; text: "使用模板"; emphasised: true; onClicked: detail.accept() }
        ]
        onAccepted: sheet.finish(card.prompt)
    }
}
