import QtQuick
import QtQuick.Layouts
import Velora.Intro

Item {
    id: panel
    required property SplashIntroGate gate
    readonly property int stageNumber: gate.stageNumber
    readonly property real bodyHeight: height - 50 - 44
    readonly property bool compact: gate.usesCompactMetrics(bodyHeight)
    readonly property var rows: [["本地会话记忆", "自动恢复"], ["未完成生成", "继续轮询"], ["参考图工作流", "扩图 / 重绘"], ["提示词与图库沉淀", "历史 / 模板"]]
    readonly property var cards: [["会话记忆", "自动恢复"], ["生成任务", "继续轮询"], ["参考图", "扩图 / 重绘"], ["素材沉淀", "历史 / 模板"]]

    IntroGradientFill {
        anchors.fill: parent
        radius: 27
        startColor: Qt.rgba(0.13, 0.83, 0.93, 0.10)
        endColor: Qt.rgba(0.13, 0.83, 0.93, 0.0)
    }

    Text {
        x: 18; y: 16
        text: "CREATIVE SYSTEM OVERVIEW"
        color: Qt.rgba(1, 1, 1, 0.62)
        font.pixelSize: 11
        font.weight: Font.ExtraBold
        font.letterSpacing: 2.1
    }

    ColumnLayout {
        visible: !panel.compact
        x: 18; y: 50
        width: panel.width - 36
        height: panel.bodyHeight
        spacing: 0
        IntroWavePainter {
            Layout.fillWidth: true
            Layout.fillHeight: true
            value: panel.gate.ambient
        }
        Item { Layout.preferredHeight: 12 }
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        Repeater {
            model: panel.rows
            StartupMetricRow {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                Layout.topMargin: index > 0 ? 8 : 0
                label: modelData[0]
                value: modelData[1]
                highlighted: index === panel.stageNumber
            }
        }
        // qmllint enable unqualified
    }

    Flow {
        visible: panel.compact
        x: 18; y: 50
        width: panel.width - 36
        spacing: 8
        // qmllint disable unqualified
        Repeater {
            model: panel.cards
            StartupMetricCompactCard {
                required property var modelData
                required property int index
                width: (panel.width - 36 - 8) / 2
                label: modelData[0]
                value: modelData[1]
                highlighted: index === panel.stageNumber
            }
        }
        // qmllint enable unqualified
    }

    Row {
        x: 18
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        spacing: 8
        StatusDot { anchors.verticalCenter: parent.verticalCenter; dotColor: "#34D399"; ambient: panel.gate.ambient }
        Text {
            objectName: "stageCaption"
            text: panel.gate.stageCaption
            color: Qt.rgba(1, 1, 1, 0.72)
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}
