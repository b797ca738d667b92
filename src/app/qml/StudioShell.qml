import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace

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

    ChatScreen {
        id: screen
        anchors.fill: parent
        workspaceScreen: window.workspaceScreen
    }

    onClosing: close => {
        if (!screen.exitApproved) {
            // Asked after this handler returns; an approved exit closes the window again.
            close.accepted = false
            Qt.callLater(screen.requestExit)
        }
    }
}
