import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Composer

// The application's own image picker: one folder at a time, several pictures selectable.
AppDialog {
    id: picker
    objectName: "imagePicker"
    signal picked(var files)
    property url startFolderUrl

    title: "选择参考图"
    width: Math.min(760, (parent ? parent.width : 800) - 40)
    height: Math.min(600, (parent ? parent.height : 640) - 40)
    onAboutToShow: { model.clearSelection(); model.open() }
    onAccepted: picked(model.takeSelection())
    defaultButton: chooseButton

    ImagePickerModel { id: model; startFolderUrl: picker.startFolderUrl }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        DialogButton { text: "↑ 上一级"; enabled: model.canGoUp; onClicked: model.goUp() }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 40
            radius: Theme.fieldRadius
            color: Theme.inputFill
            border.color: Theme.outline
            Label {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                verticalAlignment: Text.AlignVCenter
                text: model.folder
                color: Theme.textPrimary
                elide: Text.ElideMiddle
            }
        }
    }

    GridView {
        id: grid
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        cellWidth: 128
        cellHeight: 132
        model: model
        ScrollBar.vertical: ScrollBar {}
        Label {
            anchors.centerIn: parent
            visible: grid.count === 0
            text: model.emptyText
            color: Theme.textSecondary
        }
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        // A cell is a button named by its file or folder: a tap, Enter or Space opens the folder or selects
        // the picture, a double tap on a picture chooses it.
        delegate: AbstractButton {
            id: entry
            required property int index
            required property string name
            required property url url
            required property bool isFolder
            required property bool selected
            width: grid.cellWidth
            height: grid.cellHeight
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            text: entry.name
            // A picture reads as checked while selected: the button's own state, which is what it tells
            // assistive technology; a press puts the binding back, the model decides.
            checkable: !entry.isFolder
            checked: entry.selected
            onToggled: checked = Qt.binding(() => entry.selected)
            onClicked: model.activate(entry.index)
            onDoubleClicked: if (!entry.isFolder) { if (!entry.selected) model.activate(entry.index); picker.accept() }
            Keys.onReturnPressed: entry.clicked()
            Keys.onEnterPressed: entry.clicked()
            HoverHandler { cursorShape: Qt.PointingHandCursor }
            FocusRing { control: entry }
            Rectangle {
                anchors.fill: parent
                anchors.margins: 4
                radius: 14
                color: entry.selected ? Theme.activeRow : (entry.hovered ? Theme.surface : "transparent")
                border.width: entry.selected ? 2 : 0
                border.color: Theme.secondary
                Item {
                    id: thumb
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    width: 96
                    height: 84
                    Rectangle {
                        anchors.fill: parent
                        visible: entry.isFolder
                        radius: 12
                        color: Theme.outlineVariant
                        Label { anchors.centerIn: parent; text: "文件夹"; color: Theme.textSecondary; font.pixelSize: 12 }
                    }
                    Image {
                        anchors.fill: parent
                        visible: !entry.isFolder
                        source: entry.isFolder ? "" : entry.url
                        sourceSize { width: 192; height: 168 }
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                }
                Label {
                    anchors.top: thumb.bottom
                    anchors.topMargin: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: parent.width - 12
                    horizontalAlignment: Text.AlignHCenter
                    text: entry.name
                    elide: Text.ElideMiddle
                    color: Theme.textPrimary
                    font.pixelSize: 12
                }
            }
        }
        // qmllint enable unqualified
    }

    buttons: [
        DialogButton { text: "取消"; onClicked: picker.reject() },
        DialogButton { id: chooseButton; text: model.confirmText; emphasised: true; enabled: model.selectedCount > 0; onClicked: picker.accept() }
    ]
}
