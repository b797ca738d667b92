import QtQuick
import Velora.Workspace
import Velora.Workspace.Privacy

// The privacy notice, the privacy and data sheet and the settings page, as the workspace asks for them.
Item {
    id: host
    required property WorkspaceScreen screen
    /// While true (the intro still covers the window) a requested notice waits.
    property bool covered: false
    property int pendingNotice: -1
    signal noticeClosed()

    function showNoticeWhenUncovered() {
        if (pendingNotice >= 0 && !covered) {
            notice.requestId = pendingNotice
            pendingNotice = -1
            notice.open()
        }
    }
    onCoveredChanged: showNoticeWhenUncovered()

    Connections {
        target: host.screen.dialogs
        function onPrivacyNoticeRequested(requestId) {
            host.pendingNotice = requestId
            // After the next frame of the workspace.
            // Qt 6.4's qmllint does not know that Qt.callLater is a method.
            Qt.callLater(host.showNoticeWhenUncovered) // qmllint disable type
        }
        function onPrivacySheetRequested(requestId) { sheet.openFor(requestId) }
        function onPrivacyPageRequested(requestId) { page.openFor(requestId) }
        function onAnswered(requestId, value) {
            if (requestId === notice.requestId)
                notice.close()
        }
    }

    PrivacyNoticeDialog { id: notice; privacy: host.screen.workspace.privacy; dialogs: host.screen.dialogs; onClosed: host.noticeClosed() }
    PrivacyDataSheet { id: sheet; privacy: host.screen.workspace.privacy; draft: host.screen.workspace.draft; dialogs: host.screen.dialogs }
    PrivacySettingsPage { id: page; screen: host.screen }
}
