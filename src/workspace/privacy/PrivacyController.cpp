/*
 * Runs the privacy notice, the sheet and settings page, the stored settings, the outside links and
 * the clearing of all local data. Apart from the links, the invokable methods only start a
 * coroutine in the shared flow group; its outcome comes back through signals, dialogs or changed
 * state in the draft and the queue. A setting is written to the store first and applied to the
 * live object after that, so a failed write leaves the two in agreement. Clearing goes further: it
 * ends running generations, empties the store under a lock hold and then resets the live state to
 * match.
 */
#include "PrivacyController.h"

#include "AppStateKeys.h"
#include "Desktop.h"
#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "ShownSession.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

PrivacyController::PrivacyController(WorkspaceParts parts, Desktop &desktop, QObject *parent)
    : QObject(parent), m_parts(parts), m_desktop(desktop)
{}

void PrivacyController::openLink(const QUrl &url)
{
    if (!m_desktop.openUrl(url))
        m_parts.dialogs.showError(QStringLiteral("无法打开更新链接，请手动访问：\n") + url.toString());
}

void PrivacyController::openPrivacyPolicy()
{
    // The macro must expand to a plain string literal, because QStringLiteral builds the string at
    // compile time.
    openLink(QUrl(QStringLiteral(VELORA_PRIVACY_POLICY_URL)));
}

void PrivacyController::openSupportPage()
{
    openLink(QUrl(QStringLiteral(VELORA_SUPPORT_URL)));
}

void PrivacyController::showNotice()
{
    m_parts.flows.start(noticeFlow());
}

QCoro::Task<> PrivacyController::noticeFlow()
{
    co_await m_lifetime.guard(m_parts.dialogs.showPrivacyNotice());
    Q_EMIT noticeClosed();
}

QCoro::Task<bool> PrivacyController::acknowledgeNotice()
{
    try {
        co_await m_lifetime.guard(
            m_parts.storage.writeAppState(AppStateKeys::privacyAcknowledged, QStringLiteral("true")));
    } catch (const std::exception &) {
        // Reported from within the handler: showFailure() is handed only the leading text, and the
        // exception is current only here.
        m_parts.dialogs.showFailure(QStringLiteral("保存隐私确认失败："));
        co_return false;
    }
    co_return true;
}

void PrivacyController::confirmNotice()
{
    m_parts.flows.start(confirmFlow());
}

QCoro::Task<> PrivacyController::confirmFlow()
{
    // On false nothing more is said, since acknowledgeNotice() has already reported the failure.
    if (co_await m_lifetime.guard(acknowledgeNotice()))
        Q_EMIT noticeConfirmed();
}

void PrivacyController::showSheet()
{
    m_parts.flows.start(sheetFlow());
}

QCoro::Task<> PrivacyController::sheetFlow()
{
    const auto choice = co_await m_lifetime.guard(m_parts.dialogs.showPrivacySheet());
    switch (choice) {
    case WorkspaceDialogs::PrivacySheetChoice::clear:
        // Awaited rather than started as a flow of its own, so the sheet's flow lasts until the
        // chosen work is done.
        co_await clearAllFlow();
        break;
    case WorkspaceDialogs::PrivacySheetChoice::settings:
        co_await settingsFlow();
        break;
    case WorkspaceDialogs::PrivacySheetChoice::none:
        break;
    }
}

void PrivacyController::openSettingsPage()
{
    m_parts.flows.start(settingsFlow());
}

QCoro::Task<> PrivacyController::settingsFlow()
{
    // Needs no guard: nothing of this object is touched after the page closes.
    co_await m_parts.dialogs.showPrivacySettingsPage();
}

void PrivacyController::setRetainReferenceImages(bool retain)
{
    m_parts.flows.start(switchFlow(AppStateKeys::retainReferenceImages, retain,
                                   QStringLiteral("保存参考图设置失败："), &Draft::setRetainReferenceImages,
                                   &Draft::retainReferenceImages));
}

void PrivacyController::setEmbedImageStory(bool embed)
{
    m_parts.flows.start(switchFlow(AppStateKeys::embedImageStory, embed,
                                   QStringLiteral("保存图片信息设置失败："), &Draft::setEmbedImageStory,
                                   &Draft::embedImageStory));
}

// Shared by both switches; the member pointers pick the Draft property. Strings come by value
// because the coroutine outlives the caller's temporaries. Example: the switch is on and the write
// of "false" fails, so `stored` is false and the setter is called with the getter's true.
QCoro::Task<> PrivacyController::switchFlow(QString key, bool value, QString failure,
                                            void (Draft::*set)(bool), bool (Draft::*get)() const)
{
    bool stored = true;
    try {
        co_await m_lifetime.guard(
            m_parts.storage.writeAppState(key, value ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception &) {
        m_parts.dialogs.showFailure(failure);
        stored = false;
    }
    // On failure the switch shows the value it had, not the position it was dragged to.
    Draft &draft = m_parts.draft;
    (draft.*set)(stored ? value : (draft.*get)());
}

void PrivacyController::setGenerationConcurrency(int concurrency)
{
    // Clamped before the write, so the number stored and the number applied are the same: 0
    // becomes 1, and anything above kMaxConcurrency becomes kMaxConcurrency.
    m_parts.flows.start(concurrencyFlow(std::clamp(concurrency, 1, GenerationQueue::kMaxConcurrency)));
}

QCoro::Task<> PrivacyController::concurrencyFlow(int concurrency)
{
    GenerationQueue &queue = m_parts.queue;
    try {
        co_await m_lifetime.guard(
            m_parts.storage.writeAppState(AppStateKeys::generationConcurrency, QString::number(concurrency)));
    } catch (const std::exception &) {
        m_parts.dialogs.showFailure(QStringLiteral("保存同时生成数量失败："));
        Q_EMIT queue.concurrencyChanged(); // the choice shown returns to the value kept
        co_return;
    }
    queue.setConcurrency(concurrency);
}

void PrivacyController::clearAllLocalData()
{
    m_parts.flows.start(clearAllFlow());
}

QCoro::Task<> PrivacyController::clearAllFlow()
{
    // Copied into the coroutine, like the token below, so the steps after an await reach the parts
    // without going through this object.
    const WorkspaceParts parts = m_parts;
    if (parts.lock.refuse(QStringLiteral("清空全部本地数据")))
        co_return;
    const auto alive = m_lifetime.token();
    const bool confirmed = co_await alive.guard(parts.dialogs.confirm(
        QStringLiteral("确认清空全部本地数据"),
        QStringLiteral(
            "将删除本机保存的全部会话、聊天记录、AI 生图历史以及隐私确认状态，此操作无法撤销。是否继续？") +
            GenerationQueue::stopsJobsText(parts.queue.rowCount(), false),
        QStringLiteral("确认清空"), WorkspaceDialogs::Consequence::destroys));
    // A generation running now would store its answer under a session that no longer exists: each ends first.
    if (!confirmed)
        co_return;
    co_await alive.guard(parts.queue.stopAndWait(std::nullopt));

    // What was shown goes from the screen at once, since it is being deleted, and every action waits until
    // the store is empty; meanwhile the panel tells how far the clearing has come.
    ChatSessionInfo created;
    // Carries the failure out of the handler, where co_await is not allowed, and out of the block,
    // so that the hold has ended before showLatest() runs.
    bool failed = false;
    {
        const WorkHold clearing = parts.lock.hold(GenerationLock::Hold::clearing);
        ShownSession::showNone(parts);
        try {
            co_await alive.guard(parts.storage.clearAllLocalData());
            // Reached only when the store was emptied; a failed clearing leaves the image cache
            // alone, along with the sessions that come back.
            parts.images.forgetRemote();
            created = co_await alive.guard(parts.storage.createSession());
        } catch (const std::exception &) {
            failed = true;
            parts.dialogs.showFailure(QStringLiteral("清空全部本地数据失败："));
        }
    }
    if (failed) {
        // What the store holds comes back: after a failed clearing (one transaction) all of it as it was,
        // after a failure past it a new session.
        co_await ShownSession::showLatest(parts, alive);
        co_return;
    }

    ShownSession::showEmpty(parts, created);
    // The live objects are set directly: this class's own setters would write entries into the
    // store that was just emptied.
    parts.draft.clear();
    parts.draft.setRetainReferenceImages(true); // the emptied application state means "on"
    parts.draft.setEmbedImageStory(true);
    parts.queue.setConcurrency(1);
    parts.dialogs.showNotice(QStringLiteral("本地数据已清空。"));
    // The acknowledgement was deleted with the rest, so the notice is due again. Shown without
    // noticeFlow(), it does not emit noticeClosed() here.
    co_await parts.dialogs.showPrivacyNotice();
}
