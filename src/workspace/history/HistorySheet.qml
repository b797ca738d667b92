import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.History
import Velora.Workspace.Timeline

// The generated-image history: a modal bottom sheet over 92% of the window with a grid of cards.
Popup {
    id: sheetPopup

    property GeneratedImageHistorySheet sheet
    // Says why a card's picture shows nothing.
    required property HistoryController history
    /// The search field's tooltip, naming its keys.
    property string searchToolTip
    /// A card's picture is being dragged away (by the item `from`) to another program.
    signal pictureDragged(Item from, var entryId)

    parent: Overlay.overlay
    modal: true
    // It takes the keyboard while open: Tab stays among its controls, Escape closes it, and no key reaches
    // the workspace beneath.
    focus: true
    width: parent ? parent.width : 0
    height: parent ? parent.height * 0.92 : 0
    x: 0
    // How far the sheet has risen (0 hidden, 1 open): the transitions animate this, so `y` stays bound
    // to the window and every opening starts from the same place.
    property real risen: 0
    y: parent ? parent.height - height * risen : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: if (sheet) sheet.close()
    property KeyboardFocusReturn focusReturn: KeyboardFocusReturn { popup: sheetPopup }
    onOpened: if (sheet && sheet.searchFirst) searchField.forceActiveFocus(Qt.ShortcutFocusReason)

    Connections {
        target: sheetPopup.sheet
        function onCloseRequested() { sheetPopup.close() }
    }

    enter: Transition { NumberAnimation { property: "risen"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "risen"; from: 1; to: 0; duration: 180; easing.type: Easing.InCubic } }

    background: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        border.color: Theme.outline
        // Square bottom corners: the sheet rests on the window's edge.
        Rectangle { anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: Theme.cardRadius; color: Theme.surface }
    }

    // Its ids are used here, so Controls builds it at once rather than deferred; it is always shown.
    contentItem: ColumnLayout { // qmllint disable deferred-property-id
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            width: 44; height: 5; radius: 3
            color: Theme.outline
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 12

            Label { text: "▤"; font.pixelSize: 22; color: Theme.secondary }
            Label {
                text: "AI 生图历史"
                color: Theme.textPrimary
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Label {
                objectName: "historyCount"
                text: sheetPopup.sheet ? sheetPopup.sheet.countText : ""
                color: Theme.textSecondary
                font.pixelSize: 14
            }
            Item { Layout.fillWidth: true }
            TextField {
                id: searchField
                objectName: "historySearch"
                Accessible.name: "搜索提示词"
                Layout.preferredWidth: 260
                placeholderText: "搜索提示词"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: sheetPopup.searchToolTip
                color: Theme.textPrimary
                placeholderTextColor: Theme.textSecondary
                selectByMouse: true
                background: Rectangle { radius: Theme.fieldRadius; color: Theme.inputFill; border.color: searchField.activeFocus ? Theme.inputBorder : Theme.outline }
                leftPadding: 16
                rightPadding: 16
                // Showing a family empties the search.
                text: sheetPopup.sheet ? sheetPopup.sheet.searchText : ""
                onTextEdited: sheetPopup.sheet.searchText = text
            }
            Button {
                objectName: "historySelect"
                text: sheetPopup.sheet ? sheetPopup.sheet.selectButtonText : ""
                enabled: sheetPopup.sheet && sheetPopup.sheet.selectButtonEnabled
                flat: true
                palette.windowText: enabled ? Theme.textPrimary : Theme.disabledText
                onClicked: sheetPopup.sheet.toggleSelectionMode()
            }
            Button {
                id: exportButton
                objectName: "historyExport"
                text: "导出…"
                visible: sheetPopup.sheet && sheetPopup.sheet.selectionMode
                enabled: sheetPopup.sheet && sheetPopup.sheet.exportEnabled
                onClicked: exportFolderDialog.open()
                contentItem: Label {
                    text: exportButton.text
                    color: exportButton.enabled ? Theme.textPrimary : Theme.disabledText
                    verticalAlignment: Text.AlignVCenter
                }
                FolderDialog {
                    id: exportFolderDialog
                    onAccepted: sheetPopup.sheet.exportSelected(selectedFolder)
                }
            }
            Button {
                id: deleteButton
                objectName: "historyDelete"
                text: sheetPopup.sheet ? sheetPopup.sheet.deleteButtonText : ""
                visible: sheetPopup.sheet && sheetPopup.sheet.selectionMode
                enabled: sheetPopup.sheet && sheetPopup.sheet.deleteEnabled
                onClicked: sheetPopup.sheet.handleDeleteSelected()
                contentItem: Row {
                    spacing: 6
                    BusyIndicator {
                        width: 16; height: 16
                        visible: sheetPopup.sheet && sheetPopup.sheet.deleting
                        running: visible
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    LineIconPainter {
                        objectName: "historyDeleteIcon"
                        visible: !(sheetPopup.sheet && sheetPopup.sheet.deleting)
                        shape: LineIconPainter.Trash
                        width: 14; height: 14
                        color: deleteButton.enabled ? Theme.textPrimary : Theme.disabledText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: deleteButton.text
                        color: deleteButton.enabled ? Theme.textPrimary : Theme.disabledText
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            RoundButton {
                text: "✕"
                Accessible.name: "关闭"
                flat: true
                ToolTip.visible: hovered
                ToolTip.text: "关闭"
                onClicked: sheetPopup.close()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Label {
                anchors.centerIn: parent
                visible: sheetPopup.sheet && sheetPopup.sheet.isEmpty
                text: sheetPopup.sheet ? sheetPopup.sheet.emptyText : ""
                color: Theme.textSecondary
                font.pixelSize: 15
            }

            // Above the grid while it shows one image's family; pressed, the whole history comes back.
            Button {
                id: familyChip
                objectName: "historyFamilyChip"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.leftMargin: 24
                visible: sheetPopup.sheet !== null && sheetPopup.sheet.showingFamily
                text: "仅显示所选图片的谱系  ✕"
                ToolTip.visible: hovered
                ToolTip.text: "显示全部历史"
                onClicked: sheetPopup.sheet.clearFamily()
            }

            GridView {
                id: grid
                objectName: "historyGrid"
                anchors.fill: parent
                anchors.topMargin: familyChip.visible ? familyChip.height + 12 : 0
                anchors.leftMargin: 24
                anchors.rightMargin: 8
                visible: sheetPopup.sheet && !sheetPopup.sheet.isEmpty
                clip: true
                model: sheetPopup.sheet ? sheetPopup.sheet.cards : null
                readonly property real usableWidth: width - 16
                cellWidth: (sheetPopup.sheet ? sheetPopup.sheet.cardWidth(usableWidth) : 280) + 16
                cellHeight: 310 + 16
                bottomMargin: 24
                ScrollBar.vertical: ScrollBar { policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

                // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
                // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
                // qmllint disable unqualified
                delegate: Item {
                    id: cell
                    required property bool extraCell
                    required property var entryId
                    required property var sessionId
                    required property string sessionTitle
                    required property string promptText
                    required property string detailText
                    required property string imageSource
                    required property bool selected
                    required property string actionText
                    required property string actionIcon
                    required property string costText
                    width: grid.cellWidth - 16
                    height: 310

                    Loader {
                        anchors.fill: parent
                        sourceComponent: cell.extraCell ? extraComponent : cardComponent
                    }

                    Component {
                        id: extraComponent
                        Rectangle {
                            radius: 20
                            color: "transparent"
                            border.color: Theme.outlineVariant
                            Column {
                                anchors.centerIn: parent
                                spacing: 10
                                visible: sheetPopup.sheet.loadingMore
                                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                                Label { text: "正在载入更多历史"; color: Theme.textSecondary }
                            }
                            Button {
                                objectName: "historyLoadMore"
                                anchors.centerIn: parent
                                visible: !sheetPopup.sheet.loadingMore
                                text: "继续加载"
                                onClicked: sheetPopup.sheet.loadMore()
                            }
                        }
                    }

                    Component {
                        id: cardComponent
                        Rectangle {
                            radius: 20
                            color: Theme.card
                            border.color: cell.selected ? Theme.secondary : Theme.outline
                            border.width: cell.selected ? 2 : 1
                            clip: true

                            Rectangle {
                                id: imageArea
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: parent.top
                                anchors.margins: 1
                                height: 146
                                radius: 19
                                color: Theme.inputFill
                                clip: true

                                // A drag takes the picture out to another program (the grid scrolls by the wheel,
                                // or dragged beside the pictures).
                                DragHandler {
                                    target: null
                                    grabPermissions: PointerHandler.CanTakeOverFromAnything
                                    onActiveChanged: if (active) sheetPopup.pictureDragged(imageArea, cell.entryId)
                                }
                                Image {
                                    id: picture
                                    anchors.fill: parent
                                    Accessible.role: Accessible.Graphic
                                    Accessible.name: cell.promptText
                                    source: cell.imageSource
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    // Decoded at card size, off the UI thread, by the image provider.
                                    // The engine converts the size to the image's integer QSize; Qt 6.4's qmllint does not.
                                    sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio) // qmllint disable type
                                    opacity: status === Image.Ready ? 1 : 0
                                    Behavior on opacity { NumberAnimation { duration: 250 } }
                                }
                                // Rounds the picture's top corners with the card's (clips are square).
                                CornerMaskPainter {
                                    anchors.fill: parent
                                    radius: imageArea.radius
                                    color: Theme.card
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    width: 28; height: 28
                                    running: picture.status === Image.Loading
                                    visible: running
                                }
                                Label {
                                    anchors.centerIn: parent
                                    visible: picture.status === Image.Error || cell.imageSource === ""
                                    width: Math.min(implicitWidth, parent.width - 24)
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    text: visible ? sheetPopup.history.imageFailureText(picture.source) : ""
                                    color: Theme.textSecondary
                                }

                                Rectangle {
                                    objectName: "historySelectToggle"
                                    visible: sheetPopup.sheet.selectionMode
                                    anchors.top: parent.top
                                    anchors.right: parent.right
                                    anchors.margins: 10
                                    width: 28; height: 28; radius: 14
                                    color: cell.selected ? Theme.primary : Qt.rgba(0, 0, 0, 0.35)
                                    border.color: "white"
                                    border.width: 2
                                    Label { anchors.centerIn: parent; text: cell.selected ? "✓" : ""; color: "white"; font.bold: true }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: sheetPopup.sheet.toggleEntrySelection(cell.entryId)
                                    }
                                }
                            }

                            ColumnLayout {
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.top: imageArea.bottom
                                anchors.bottom: parent.bottom
                                anchors.margins: 14
                                anchors.topMargin: 12
                                spacing: 4

                                Label {
                                    Layout.fillWidth: true
                                    text: cell.sessionTitle
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.textPrimary
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: cell.promptText
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    maximumLineCount: 2
                                    color: Theme.textSecondary
                                    font.pixelSize: 13
                                }
                                Item { Layout.fillHeight: true }
                                Label {
                                    Layout.fillWidth: true
                                    text: cell.detailText
                                    elide: Text.ElideRight
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                }
                                // What the answer cost, on a line of its own so the actions never cut it.
                                Label {
                                    objectName: "historyCost"
                                    Layout.fillWidth: true
                                    visible: text.length > 0
                                    text: cell.costText
                                    elide: Text.ElideRight
                                    color: Theme.textSecondary
                                    font.pixelSize: 12
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Item { Layout.fillWidth: true }
                                    Button {
                                        objectName: "historyFamilyButton"
                                        visible: !sheetPopup.sheet.selectionMode
                                        flat: true
                                        padding: 4
                                        font.pixelSize: 13
                                        text: "谱系"
                                        Accessible.description: cell.promptText
                                        ToolTip.visible: hovered
                                        ToolTip.text: "只看这张图片的来源与衍生"
                                        onClicked: sheetPopup.sheet.showFamilyOf(cell.entryId)
                                    }
                                    Button {
                                        flat: true
                                        padding: 4
                                        font.pixelSize: 13
                                        text: cell.actionIcon + " " + cell.actionText
                                        Accessible.name: cell.actionText
                                        Accessible.description: cell.promptText
                                        onClicked: sheetPopup.sheet.selectionMode
                                                   ? sheetPopup.sheet.toggleEntrySelection(cell.entryId)
                                                   : sheetPopup.sheet.openSession(cell.sessionId)
                                    }
                                }
                            }
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
