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

    // What the user sees first is the intro's backdrop. Right after that first frame the intro's layers and the
    // workspace beneath them are built in one go, before the entrance moves: in slices between the intro's
    // costly frames the same work takes seconds.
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
    }
    onFirstFrameShownChanged: {
        intro.completeLayers()
        workspaceView.setSource("qrc:/qt/qml/Velora/Workspace/qml/ChatScreen.qml",
                                { workspaceScreen: window.workspaceScreen, covered: gate.showIntro })
    }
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
    // The first frame that shows the built layers starts the scene's entrance.
    Connections {
        target: window
        enabled: intro.ready && !gate.sceneOnScreen
        function onFrameSwapped() { gate.sceneShown() }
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
