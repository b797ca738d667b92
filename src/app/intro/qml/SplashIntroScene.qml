import QtQuick
import Velora.Intro

// The full-window intro scene; every moving value comes from the gate. Its gradient is the window's first
// frame; the layers over it are built in the frames after, while the entrance has barely begun.
Item {
    id: scene
    required property SplashIntroGate gate
    /// Every layer of the scene is built.
    readonly property bool ready: layers.status === Loader.Ready

    IntroGradientFill {
        anchors.fill: parent
        startColor: "#020617"
        middleColor: "#071A3A"
        middlePosition: 0.55
        endColor: "#03112B"
    }

    Loader {
        id: layers
        anchors.fill: parent
        asynchronous: true
        // Eases in rather than popping over the backdrop.
        opacity: status === Loader.Ready ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180 } }
        // Asked for once everything built with the window has asked for its own: the layers are then incubated
        // first, ahead of the workspace that builds beneath them.
        Component.onCompleted: Qt.callLater(() => setSource("IntroSceneLayers.qml", { gate: scene.gate }))
    }
}
