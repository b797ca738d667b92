import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velora.Theme
import Velora.Workspace.State
import Velora.Workspace.Privacy

// How many generations run at the same time: four choices, the one kept raised; it moves only once a change
// is written.
Rectangle {
    id: card
    required property GenerationQueue queue
    required property PrivacyController privacy
    implicitHeight: row.implicitHeight + 28
    radius: 18
    color: Theme.card
    border.color: Theme.outline

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Label { text: "同时生成的数量"; color: Theme.textPrimary; font.weight: Font.DemiBold; font.pixelSize: 15 }
            Label {
                Layout.fillWidth: true
                text: "生成进行时可以继续发送，新的生成按顺序排队；这里设置同时进行的数量（1 到 4 个，默认 1 个），设为 2 个以上时多个请求会同时发往接口。"
                wrapMode: Text.Wrap
                color: Theme.textSecondary
                font.pixelSize: 13
            }
        }
        Row {
            spacing: 6
            Repeater {
                model: 4
                // qmllint disable unqualified
                delegate: DialogButton {
                    required property int index
                    objectName: "concurrencyChoice" + (index + 1)
                    implicitWidth: 44
                    text: index + 1
                    emphasised: card.queue.concurrency === index + 1
                    Accessible.name: "同时生成 " + (index + 1) + " 个"
                    onClicked: card.privacy.setGenerationConcurrency(index + 1)
                }
                // qmllint enable unqualified
            }
        }
    }
}
