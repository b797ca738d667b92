import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.Lineage

// Under the preview's picture: the images it was made from and those made from it. A tap opens one in the
// preview; the buttons open the image's session or the history of its family.
Rectangle {
    id: strip

    required property ImageFamily family
    signal linkOpened(var link)
    signal sessionOpened()
    signal historyOpened()

    readonly property bool hasLinks: family.parents.length > 0 || family.children.length > 0

    visible: hasLinks || family.elsewhereText.length > 0 || family.problemText.length > 0
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 20
    radius: 16
    color: Qt.rgba(0.04, 0.07, 0.13, 0.86)
    border.color: Theme.outline

    // The strip is part of the preview, not the backdrop: a tap on it, or on a tile that cannot open (a
    // deleted parent, a mask), leaves the preview open.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 18

        Repeater {
            model: [
                { title: strip.family.parentsTitle, links: strip.family.parents },
                { title: strip.family.childrenTitle, links: strip.family.children }
            ]
            delegate: ColumnLayout {
                id: group
                required property var modelData
                visible: group.modelData.links.length > 0
                spacing: 6
                Label { text: group.modelData.title; color: Theme.textSecondary; font.pixelSize: 12 }
                Row {
                    spacing: 8
                    Repeater {
                        model: group.modelData.links
                        // Qt 6.4's qmllint takes the file's ids reached from a delegate for unqualified lookups.
                        // qmllint disable unqualified
                        delegate: FamilyThumbnail {
                            id: thumbnail
                            required property var modelData
                            link: thumbnail.modelData
                            onOpened: strip.linkOpened(thumbnail.modelData)
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }

        ColumnLayout {
            spacing: 6
            Label {
                objectName: "familyProblem"
                visible: text.length > 0
                text: strip.family.problemText
                color: Theme.previewText
            }
            Label {
                visible: text.length > 0
                text: strip.family.elsewhereText
                color: Theme.previewText
                font.pixelSize: 12
            }
            Button {
                objectName: "familyOpenSession"
                visible: strip.family.elsewhereText.length > 0
                text: "打开所在会话"
                flat: true
                onClicked: strip.sessionOpened()
            }
            Button {
                objectName: "familyHistoryButton"
                visible: strip.hasLinks && strip.family.hasHistory
                text: "在历史中查看谱系"
                flat: true
                onClicked: strip.historyOpened()
            }
        }
    }
}
