import QtQuick
import Velora.Intro

// The full-window intro scene; every moving value comes from the gate. Its gradient draws at once; the layers
// over it build asynchronously, usually before the window's first frame, and the shell finishes them right
// after that frame at the latest. They show whole in the frame they are ready, and the shell tells the gate
// then, so the entrance starts from its first step on screen.
Item {
    id: scene
    required property SplashIntroGate gate
    /// Every layer of the scene is built.
    readonly property bool ready: layers.status === Loader.Ready

    /// Finishes building the layers now, in one go, instead of in slices between frames.
    function completeLayers() { layers.asynchronous = false }

    // The scene's pictures and textures cover the window several times over: they go with the intro.
    Loader {
        anchors.fill: parent
        active: !scene.gate.finished
        sourceComponent: IntroGradientFill {
            startColor: "#020617"
            middleColor: "#071A3A"
            middlePosition: 0.55
            endColor: "#03112B"
            coarse: true
        }
    }

    Loader {
        id: layers
        anchors.fill: parent
        active: !scene.gate.finished
        asynchronous: true
        // Qt 6.4's qmllint takes the scene's id inside this Component for an unqualified lookup.
        sourceComponent: Component { IntroSceneLayers { gate: scene.gate } } // qmllint disable unqualified
    }
}
