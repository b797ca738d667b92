import QtQuick
import QtQuick.Controls
import Velora.Theme
import Velora.Workspace

ApplicationWindow {
    id: window
    width: 1400
    height: 900
    minimumWidth: 640
    minimumHeight: 560
    visible: true
    title: "Velora"
    color: Theme.background
    font.family: Theme.fontFamily

    ChatScreen {
        id: screen
        anchors.fill: parent
    }

    onClosing: close => {
        if (!screen.exitApproved) {
            // Asked after this handler returns; an approved exit closes the window again.
            close.accepted = false
            Qt.callLater(screen.requestExit)
        }
    }
}
