import QtQuick
import Velora.Workspace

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

    PrivacyNoticeDialog { id: notice; screen: host.screen; onClosed: host.noticeClosed() }
    PrivacyDataSheet { id: sheet; screen: host.screen }
    PrivacySettingsPage { id: page; screen: host.screen }
}
