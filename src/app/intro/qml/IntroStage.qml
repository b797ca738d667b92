import QtQuick
import Velora.Intro

// Glow, ring disc and the cluster of tilted panels, centred on each other.
Item {
    id: stage
    required property SplashIntroGate gate

    Rectangle {
        objectName: "introGlow"
        width: 360
        height: 360
        radius: 180
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 46 * (1 - stage.gate.intro)
        opacity: 0.52 * stage.gate.reveal
        color: "transparent"
        IntroGlow { anchors.fill: parent }
    }

    Item {
        id: ringDisc
        objectName: "introRingDisc"
        width: 470
        height: 470
        anchors.centerIn: parent
        // Flattened into a texture first, so the tilt does not make its parts fight over depth.
        layer.enabled: true
        layer.smooth: true
        transform: Matrix4x4 { matrix: stage.gate.ringTransform(stage.gate.reveal, ringDisc.width, ringDisc.height) }
        IntroGradientFill {
            anchors.fill: parent
            radial: true
            startColor: Qt.rgba(0.49, 0.83, 0.99, 0.06)
            endColor: Qt.rgba(0.49, 0.83, 0.99, 0.015)
        }
        IntroRingPainter {
            anchors.fill: parent
            value: stage.gate.ambient
        }
    }

    Item {
        id: cluster
        objectName: "introCluster"
        // Flattened first, then tilted as one picture; the margin keeps the outer panels inside the texture.
        anchors.centerIn: parent
        width: parent.width + 240
        height: parent.height + 240
        layer.enabled: true
        layer.smooth: true
        transform: Matrix4x4 { matrix: stage.gate.clusterTransform(stage.gate.intro, stage.gate.reveal, cluster.width, cluster.height) }

        IntroPanel {
            panelWidth: 440; panelHeight: 244; offset: Qt.point(-12, 22)
            topColor: "#0C1D3D"; bottomColor: "#06122A"; borderColor: Qt.rgba(0.49, 0.83, 0.99, 0.16)
            IntroPanelGridPainter { anchors.fill: parent }
        }
        IntroPanel {
            panelWidth: 368; panelHeight: 206; offset: stage.gate.centrePanelOffset(stage.gate.intro, stage.gate.ambient)
            topColor: "#10284F"; bottomColor: "#081833"; borderColor: Qt.rgba(0.40, 0.91, 0.98, 0.30)
            shadowColor: Qt.rgba(0.13, 0.83, 0.93, 0.18)
            IntroCenterPanel { anchors.fill: parent; gate: stage.gate }
        }
        // Qt 6.4's qmllint takes every id of this file reached from inside a delegate or Component for an
        // unqualified lookup (binding a component to its file's scope arrives in Qt 6.5), hence the marked blocks.
        // qmllint disable unqualified
        Repeater {
            model: [["本地会话", "自动续接"], ["生图任务", "断点续跑"], ["参考图工作流", "扩图 / 重绘"], ["素材沉淀", "历史与模板"]]
            IntroPanel {
                id: mini
                required property var modelData
                required property int index
                panelWidth: 164; panelHeight: 108; offset: stage.gate.miniPanelOffset(mini.index, stage.gate.reveal)
                topColor: "#0E2247"; bottomColor: "#071530"; borderColor: Qt.rgba(0.49, 0.83, 0.99, 0.22)
                MiniPanel { anchors.fill: parent; caption: mini.modelData[0]; value: mini.modelData[1] }
            }
        }
        // qmllint enable unqualified
    }
}
