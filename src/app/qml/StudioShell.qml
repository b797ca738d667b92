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
    }

    // The intro gate: the workspace is built at once and loads beneath the intro scene.
    SplashIntroGate { id: gate }

    ChatScreen {
        id: screen
        objectName: "chat-home"
        anchors.fill: parent
        workspaceScreen: window.workspaceScreen
        covered: gate.showIntro
        onInitializationChanged: initializing => gate.handleInitializationChanged(initializing)
    }

    SplashIntroScene {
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

    onClosing: close => {
        if (!screen.exitApproved) {
            // Asked after this handler returns; an approved exit closes the window again.
            close.accepted = false
            Qt.callLater(screen.requestExit)
        }
    }
}
