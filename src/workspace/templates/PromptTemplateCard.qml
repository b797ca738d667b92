import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme

// One template: optional cover, title, summary (or prompt), optional source, and "做同款".
Rectangle {
    id: card
    property var entry: ({})
    signal chosen()
    signal opened()

    implicitHeight: content.implicitHeight + 24
    radius: 18
    color: hover.hovered ? Qt.lighter(Theme.card, 1.12) : Theme.card
    border.color: Theme.outline

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: card.opened() }

    ColumnLayout {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        Item {
            visible: card.entry.coverUrl !== undefined
            Layout.fillWidth: true
            Layout.preferredHeight: cover.status === Image.Ready ? cover.paintedHeight : width
            Image {
                id: cover
                anchors.fill: parent
                source: card.entry.coverUrl || ""
                sourceSize.width: 420
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                opacity: status === Image.Ready ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 180 } }
            }
            BusyIndicator { anchors.centerIn: parent; width: 28; height: 28; running: cover.status === Image.Loading; visible: running }
            Label {
                anchors.centerIn: parent
                visible: cover.status === Image.Error || (cover.status === Image.Null && card.entry.coverUrl !== undefined)
                text: "⚠"
                color: Theme.textSecondary
                font.pixelSize: 28
            }
        }

        Label {
            Layout.fillWidth: true
            text: card.entry.title || ""
            color: Theme.textPrimary
            font.pixelSize: 15
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            Layout.fillWidth: true
            text: card.entry.text || ""
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
        }
        RowLayout {
            visible: card.entry.source !== undefined
            Layout.fillWidth: true
            spacing: 4
            Label { text: "↗"; font.pixelSize: 11; color: Theme.textSecondary }
            Label {
                Layout.fillWidth: true
                text: card.entry.source || ""
                color: Theme.textSecondary
                font.pixelSize: 11
                elide: Text.ElideRight
            }
        }
        Button {
            id: useButton
            objectName: "useTemplateButton"
            text: "做同款"
            // Told apart from the other cards' by the template it takes.
            Accessible.description: card.entry.title || ""
            font.pixelSize: 12
            font.weight: Font.Bold
            leftPadding: 16
            rightPadding: 16
            onClicked: card.chosen()
            contentItem: Label { text: useButton.text; font: useButton.font; color: "white"; horizontalAlignment: Text.AlignHCenter }
            background: Rectangle {
                implicitHeight: 32
                radius: Theme.buttonRadius
                color: useButton.down ? Qt.darker(Theme.primary, 1.2) : useButton.hovered ? Qt.lighter(Theme.primary, 1.12) : Theme.primary
            }
        }
    }
}
