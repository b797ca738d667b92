import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Templates

// Heading, category strip with arrows, position, description and the masonry grid of cards.
Flickable {
    id: view
    required property PromptTemplateSheet library
    signal templateChosen(string prompt)
    signal templateOpened(var card)

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    clip: true
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 24
        width: view.width - 48
        spacing: 10

        Label {
            objectName: "templateHeading"
            text: view.library.heading
            color: Theme.textPrimary
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 42
            spacing: 6
            CategoryScrollArrow { glyph: "‹"; Accessible.name: "上一组分类"; direction: -1; strip: categoryStrip; library: view.library }
            ListView {
                id: categoryStrip
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: view.library.categoryTitles
                // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
                // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
                // qmllint disable unqualified
                delegate: Button {
                    id: chip
                    required property string modelData
                    required property int index
                    readonly property bool selected: index === view.library.selectedCategoryIndex
                    height: categoryStrip.height
                    text: modelData
                    // The chosen category reads as checked: the button's own state, which is what it tells
                    // assistive technology; a press puts the binding back, the library decides.
                    checkable: true
                    checked: chip.selected
                    onToggled: checked = Qt.binding(() => chip.selected)
                    onClicked: view.library.selectCategory(index)
                    contentItem: Label {
                        text: chip.text
                        color: chip.selected ? "white" : Theme.textSecondary
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: chip.selected ? Theme.primary : Theme.card
                        border.color: chip.selected ? Theme.secondary : Theme.outline
                    }
                }
                // qmllint enable unqualified
            }
            CategoryScrollArrow { glyph: "›"; Accessible.name: "下一组分类"; direction: 1; strip: categoryStrip; library: view.library }
        }

        RowLayout {
            Layout.fillWidth: true
            Label { Layout.fillWidth: true; text: "左右滑动可查看更多分类"; color: Theme.textSecondary; font.pixelSize: 12 }
            Label { objectName: "templatePosition"; text: view.library.position; color: Theme.textSecondary; font.pixelSize: 12 }
        }

        Label {
            Layout.fillWidth: true
            text: view.library.description
            color: Theme.textSecondary
            wrapMode: Text.Wrap
        }

        BusyIndicator {
            visible: view.library.templatesLoading
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }

        Row {
            id: grid
            visible: !view.library.templatesLoading
            Layout.fillWidth: true
            spacing: 10
            readonly property var cards: view.library.templates
            readonly property real columnWidth: view.library.columnWidth(width)
            // qmllint disable unqualified
            Repeater {
                model: view.library.columns(grid.width, grid.cards.length)
                Column {
                    required property var modelData
                    width: grid.columnWidth
                    spacing: 10
                    Repeater {
                        model: parent.modelData
                        PromptTemplateCard {
                            required property int modelData
                            width: grid.columnWidth
                            entry: grid.cards[modelData]
                            onChosen: view.templateChosen(entry.prompt)
                            onOpened: view.templateOpened(entry)
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
