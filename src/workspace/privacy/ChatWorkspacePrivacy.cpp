// Privacy and local data: the notice, the sheet and page, the reference-image switch and the wipe.
#include "ChatWorkspace.h"

#include "Desktop.h"
#include "Failure.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

namespace {
// These keys name values in the stored application state; changing one would leave the value saved
// under the old key unread.
const QString kAcknowledgedKey = QStringLiteral("privacy_acknowledged_v1");
const QString kRetainKey = QStringLiteral("retain_reference_images_v1");
} // namespace

void ChatWorkspace::openLink(const QUrl &url)
{
    // When the desktop cannot open the address, the message shows it, so that the user can go
    // there by hand. The policy and support pages both come through here.
    if (!m_desktop.openUrl(url))
        m_dialogs.showError(QStringLiteral("无法打开更新链接，请手动访问：\n") + url.toString());
}

void ChatWorkspace::openPrivacyPolicy()
{
    openLink(QUrl(QStringLiteral(VELORA_PRIVACY_POLICY_URL)));
}

void ChatWorkspace::openSupportPage()
{
    openLink(QUrl(QStringLiteral(VELORA_SUPPORT_URL)));
}

void ChatWorkspace::showPrivacyNoticeDialog()
{
    m_flows.start(privacyNoticeFlow());
}

QCoro::Task<> ChatWorkspace::privacyNoticeFlow()
{
    co_await m_dialogs.showPrivacyNotice();
}

// Gives true only after the write has succeeded. A failed write is shown to the user and gives
// false instead of an exception, so the caller must look at the result.
QCoro::Task<bool> ChatWorkspace::acknowledgePrivacyNotice()
{
    LocalStorageService &storage = m_storage;
    try {
        co_await m_lifetime.guard(storage.writeAppState(kAcknowledgedKey, QStringLiteral("true")));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("保存隐私确认失败："));
        co_return false;
    }
    co_return true;
}

void ChatWorkspace::showPrivacyAndDataSheet()
{
    m_flows.start(privacySheetFlow());
}

QCoro::Task<> ChatWorkspace::privacySheetFlow()
{
    const auto alive = m_lifetime.token();
    const auto choice = co_await alive.guard(m_dialogs.showPrivacySheet());
    switch (choice) {
    case WorkspaceDialogs::PrivacySheetChoice::clear:
        // The chosen flow is awaited rather than started on its own, so this flow ends when that
        // one does. The wipe still asks for its own confirmation.
        co_await clearAllLocalDataFlow();
        break;
    case WorkspaceDialogs::PrivacySheetChoice::settings:
        co_await privacySettingsFlow();
        break;
    case WorkspaceDialogs::PrivacySheetChoice::none:
        break;
    }
}

void ChatWorkspace::openPrivacySettingsPage()
{
    m_flows.start(privacySettingsFlow());
}

QCoro::Task<> ChatWorkspace::privacySettingsFlow()
{
    co_await m_dialogs.showPrivacySettingsPage();
}

void ChatWorkspace::setRetainReferenceImages(bool retain)
{
    m_flows.start(retainReferenceImagesFlow(retain));
}

// Writes first and changes m_retainReferenceImages afterwards, so the member never runs ahead of
// the storage. Both outcomes signal: after a failure the value is unchanged, but the view has to
// read it again.
QCoro::Task<> ChatWorkspace::retainReferenceImagesFlow(bool retain)
{
    LocalStorageService &storage = m_storage;
    try {
        co_await m_lifetime.guard(
            storage.writeAppState(kRetainKey, retain ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception &) {
        showFailure(QStringLiteral("保存参考图设置失败："));
        // The switch shows the value it had, not the position it was dragged to.
        Q_EMIT retainReferenceImagesChanged();
        co_return;
    }
    m_retainReferenceImages = retain;
    Q_EMIT retainReferenceImagesChanged();
}

void ChatWorkspace::clearAllLocalData()
{
    m_flows.start(clearAllLocalDataFlow());
}

// Wipes the storage, then creates and loads a new session, so that the workspace has one to show.
// The timeline, the attachments and the composer are changed only after all storage steps have
// succeeded; a refusal or a declined confirmation leaves everything as it was.
QCoro::Task<> ChatWorkspace::clearAllLocalDataFlow()
{
    // A generation running now would store its answer under a session that no longer exists.
    if (m_lock.refuse(QStringLiteral("清空全部本地数据")))
        co_return;
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    const bool confirmed = co_await alive.guard(m_dialogs.confirm(
        QStringLiteral("确认清空全部本地数据"),
        QStringLiteral(
            "将删除本机保存的全部会话、聊天记录、AI 生图历史以及隐私确认状态，此操作无法撤销。是否继续？"),
        QStringLiteral("确认清空")));
    if (!confirmed)
        co_return;

    std::exception_ptr failure;
    ChatSessionInfo created;
    QList<ChatSessionInfo> sessions;
    try {
        co_await alive.guard(storage.clearAllLocalData());
        // Reached only when the wipe went through; if it throws, the fetched images are not
        // forgotten.
        m_images.forgetRemote();
        created = co_await alive.guard(storage.createSession());
        sessions = co_await alive.guard(storage.loadSessions());
    } catch (const std::exception &) {
        // Kept for the report below, which covers the wipe, the creation and the reloading alike.
        failure = std::current_exception();
    }
    if (failure) {
        m_dialogs.showError(QStringLiteral("清空全部本地数据失败：") + failureText(failure));
        co_return;
    }

    // The new session is taken as the loaded list has it; the value createSession() returned
    // stands in if the list lacks its id. The history starts over as an empty page.
    showEmptySession(findSessionById(sessions, created.id).value_or(created), std::move(sessions),
                     HistoryPage{{}, LocalStorageService::kHistoryPageSize});
    // Attachments and text not yet sent belong to the time before the wipe too, so they go with
    // the rest.
    setPendingAttachments({});
    setComposerText(QString());
    m_retainReferenceImages = true; // the emptied application state means "on"
    Q_EMIT retainReferenceImagesChanged();
    m_dialogs.showNotice(QStringLiteral("本地数据已清空。"));
    // The wipe also removed the stored acknowledgement, so the notice is shown again, last, once
    // the workspace is in its new state.
    co_await m_dialogs.showPrivacyNotice();
}
