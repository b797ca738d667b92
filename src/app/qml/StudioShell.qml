import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace
import Velora.Intro

ApplicationWindow {
    id: window
    // Made by the application's composition root and handed in when the window is built.
    required property WorkspaceScreen workspaceScreen
    width: 1400
    height: 900
    minimumWidth: 640
    minimumHeight: 560
    visible: true
    title: "Velora"
    color: Theme.background
    font.family: Theme.fontFamily
    palette {
        window: Theme.surface
        windowText: Theme.textPrimary
        base: Theme.inputFill
        alternateBase: Theme.card
        text: Theme.textPrimary
        button: Theme.card
        buttonText: Theme.textPrimary
        brightText: "white"
        highlight: Theme.primary
        highlightedText: "white"
        placeholderText: Theme.textSecondary
        toolTipBase: Theme.card
        toolTipText: Theme.textPrimary
        light: Theme.outline
        mid: Theme.outlineVariant
        dark: Theme.secondary
        midlight: Theme.card
        shadow: "black"
        // Controls that cannot act say so: their text and body fade.
        disabled {
            windowText: Theme.disabledText
            buttonText: Theme.disabledText
            text: Theme.disabledText
            button: Theme.surface
            highlight: Theme.disabledButton
            brightText: Theme.disabledText
        }
    }

    // What the user sees first is the intro's backdrop. Right after that first frame the intro's layers are
    // built in one go; once a frame shows them the workspace beneath is built, also in one go, and only then
    // does the entrance move: built in slices between the intro's frames the same work takes seconds, and
    // built with the layers it keeps them off screen for as long again.
    property bool exitApproved: false
    /// Set by the application root once the first frame is on screen.
    property bool firstFrameShown: false

    SplashIntroGate {
        id: gate
        awaitsScene: true
        upgradeStatus: window.workspaceScreen.workspace.upgradeStatus
    }

    Loader {
        id: workspaceView
        objectName: "chat-home"
        anchors.fill: parent
        // Not drawn while the intro hides it whole: drawn beneath it, it took most of each intro frame. It
        // keeps the keyboard focus it is given meanwhile.
        opacity: gate.introOpacity < 1 ? 1 : 0
    }
    onFirstFrameShownChanged: intro.completeLayers()
    Connections {
        target: workspaceView.item
        function onInitializationChanged(initializing) { gate.handleInitializationChanged(initializing) }
    }
    Binding {
        target: workspaceView.item
        when: workspaceView.item !== null
        property: "covered"
        value: gate.showIntro
    }

    SplashIntroScene {
        id: intro
        objectName: "introScene"
        anchors.fill: parent
        gate: gate
        opacity: gate.introOpacity
        visible: !gate.finished
        // While the intro shows it takes all input; from the start of the fade input goes to the workspace.
        enabled: gate.showIntro
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }
    }

    FrameAnimation {
        running: !gate.finished
        onTriggered: gate.tick()
    }
    // A frame synchronised once the layers are built shows them; one swapped before may have been synchronised
    // before they were (its swap is reported later, on this thread). An intro that ended first (its time
    // limit passed with no frames) leaves no layers to wait for.
    property bool layersSynchronised: false
    Connections {
        target: window
        enabled: (intro.ready || gate.finished) && !window.layersSynchronised
        function onAfterAnimating() { window.layersSynchronised = true }
    }
    // The first frame that shows the built layers has the workspace built; the frame after that starts the
    // scene's entrance.
    Connections {
        target: window
        enabled: window.layersSynchronised && !gate.sceneOnScreen
        function onFrameSwapped() {
            if (workspaceView.status === Loader.Null)
                workspaceView.setSource("qrc:/qt/qml/Velora/Workspace/qml/ChatScreen.qml",
                                        { workspaceScreen: window.workspaceScreen, covered: gate.showIntro })
            else
                gate.sceneShown()
        }
    }

    Connections {
        target: window.workspaceScreen.workspace
        function onExitApproved() {
            window.exitApproved = true
            window.close()
        }
    }

    onClosing: close => {
        if (!window.exitApproved) {
            // Asked after this handler returns; an approved exit closes the window again.
            close.accepted = false
            Qt.callLater(window.workspaceScreen.workspace.requestExit)
        }
    }
}
