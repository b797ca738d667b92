import QtQuick
import QtQuick.Layouts
import Velora.Intro

// Everything the intro scene draws over its gradient.
Item {
    id: scene
    required property SplashIntroGate gate

    // The backdrop is drawn once; its slanted lines and scan band move over it, under its vignette.
    IntroBackgroundPainter {
        id: backdrop
        anchors.fill: parent
        IntroBackdropPart { anchors.fill: parent; part: IntroBackdropPart.Lines }
        IntroBackdropPart {
            part: IntroBackdropPart.SlantedLines
            x: -42 + scene.gate.gridDrift(scene.gate.ambient)
            width: backdrop.width + 42
            height: backdrop.height
        }
        IntroBackdropPart {
            part: IntroBackdropPart.ScanBand
            x: scene.gate.scanBandCentre(backdrop.width, scene.gate.ambient) - 80
            width: 160
            height: backdrop.height
        }
        IntroBackdropPart { anchors.fill: parent; part: IntroBackdropPart.Vignette }
    }

    IntroBrandLockup {
        x: 28
        y: 64
        opacity: 0.55 + 0.45 * scene.gate.intro
    }

    IntroReadyCard {
        anchors.right: parent.right
        anchors.rightMargin: 28
        y: 62
        opacity: 0.42 + 0.58 * scene.gate.intro
        valueText: scene.gate.readyCardValue
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 28
        anchors.rightMargin: 28
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        spacing: 0

        Item { Layout.fillHeight: true; Layout.preferredHeight: 1 }

        Item {
            id: stageBlock
            readonly property size stageSize: scene.gate.stageSize(column.width, column.height)
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: column.width
            Layout.preferredHeight: stageSize.height + 38 + hero.implicitHeight
            opacity: 1 - Math.min(1, Math.max(0, 1.15 * scene.gate.outro))
            transform: Translate { y: 16 * (1 - scene.gate.intro) }

            IntroStage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: stageBlock.stageSize.width
                height: stageBlock.stageSize.height
                gate: scene.gate
            }

            IntroHeroCopy {
                id: hero
                y: stageBlock.stageSize.height + 38
                width: parent.width
                body: scene.gate.heroBody
                opacity: scene.gate.intro
                transform: Translate { y: 18 * (1 - scene.gate.intro) }
            }
        }

        Item { Layout.fillHeight: true; Layout.preferredHeight: 2 }

        IntroFooterStatus {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 12
            opacity: 0.5 + 0.5 * scene.gate.reveal
            progress: scene.gate.progress
            status: scene.gate.footerStatus
        }
    }
}
