/*
 * Runs the user's session actions as coroutines over the shared workspace parts. Each public
 * method first asks the lock, which refuses while an action is being prepared or local data is
 * being cleared, and then hands a flow to the flow group. A flow writes to the store first and
 * changes the open session, timeline or draft afterwards, so a failed write shows an error and
 * leaves those as they were. Deleting and clearing also stop the session's generations before they
 * touch its rows.
 */
#include "SessionActions.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "HistoryList.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "ShownSession.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

SessionActions::SessionActions(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

void SessionActions::createSession()
{
    if (!m_parts.lock.refuse(QStringLiteral("新建会话")))
        m_parts.flows.start(createFlow());
}

QCoro::Task<> SessionActions::createFlow()
{
    const auto alive = m_lifetime.token();
    // A copy for the coroutine's own frame, so the steps after an await do not reach the parts
    // through `this`. It is cheap and still acts on the same objects, since the parts are held by
    // reference.
    const WorkspaceParts parts = m_parts;
    try {
        const ChatSessionInfo created = co_await alive.guard(parts.storage.createSession());
        ShownSession::showEmpty(parts, created);
        // Runs only once the creation has succeeded: after a failure the typed prompt and its
        // references are still there.
        parts.draft.clear();
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("新建会话失败："));
    }
}

void SessionActions::openSession(qint64 sessionId)
{
    if (!m_parts.lock.refuse(QStringLiteral("切换会话")))
        m_parts.flows.start(openFlow(sessionId));
}

// Activates the session and loads its messages before anything shown is changed. If either step
// fails, the previous session and its timeline stay and an error is shown.
QCoro::Task<> SessionActions::openFlow(qint64 sessionId)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    try {
        co_await alive.guard(parts.storage.activateSession(sessionId));
        QList<ChatMessage> page = co_await alive.guard(parts.storage.loadMessages(sessionId));
        // Looked up after the awaits, so the record is the one the list holds by now. An id it
        // does not know ends the flow quietly, with the timeline unchanged.
        const auto found = parts.sessions.byId(sessionId);
        if (!found)
            co_return;
        parts.sessions.setActive(found);
        parts.timeline.showPage(std::move(page));
        // The pending references stay: a quoted picture can be used in the session opened next.
        parts.history.setLoadingMore(false);
        parts.timeline.scrollToBottom(false);
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("切换会话失败："));
    }
}

// The lock is asked before the lookup, so a refusal is told even for an unknown id; an unknown id
// by itself does nothing. The flow receives a copy of the session, which stays valid while its
// dialog is open.
void SessionActions::runOnListedSession(qint64 sessionId, const QString &verb,
                                        QCoro::Task<> (SessionActions::*flow)(ChatSessionInfo))
{
    if (m_parts.lock.refuse(verb))
        return;
    if (const auto session = m_parts.sessions.byId(sessionId))
        m_parts.flows.start((this->*flow)(*session));
}

void SessionActions::renameSession(qint64 sessionId)
{
    runOnListedSession(sessionId, QStringLiteral("重命名会话"), &SessionActions::renameFlow);
}

QCoro::Task<> SessionActions::renameFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const std::optional<QString> answer = co_await alive.guard(parts.dialogs.askSessionTitle(session.title));
    if (!answer)
        co_return;
    // The cut comes before the trim: leading spaces use up part of the limit, and spaces left at
    // the cut are removed. A title that ends up empty or unchanged is not written.
    const QString title = answer->left(WorkspaceDialogs::kSessionTitleMaxLength).trimmed();
    if (title.isEmpty() || title == session.title)
        co_return;
    try {
        co_await alive.guard(parts.storage.renameSession(session.id, title));
        parts.dialogs.showNotice(QStringLiteral("会话已重命名。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("重命名会话失败："));
    }
}

void SessionActions::deleteSession(qint64 sessionId)
{
    runOnListedSession(sessionId, QStringLiteral("删除会话"), &SessionActions::deleteFlow);
}

// Works in a fixed order: confirm, stop the session's jobs, delete the rows, then open another
// session if the deleted one was open. The dialog also says which jobs will be stopped, counted
// when it opens.
QCoro::Task<> SessionActions::deleteFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const bool confirmed = co_await alive.guard(parts.dialogs.confirm(
        QStringLiteral("删除会话"),
        QStringLiteral("将永久删除“%1”及其消息和生图历史，确定继续吗？").arg(session.title) +
            GenerationQueue::stopsJobsText(parts.queue.jobsInSession(session.id), true),
        QStringLiteral("删除"), WorkspaceDialogs::Consequence::destroys));
    if (!confirmed)
        co_return;
    // Its jobs store their answers before its rows go: none is left to write into what is deleted.
    co_await alive.guard(parts.queue.stopAndWait(session.id));
    // Read only now, because another session may have been opened while the dialog or the jobs
    // were waited for. Taken earlier, it could replace a timeline that no longer belongs to the
    // deleted session.
    const std::optional<ChatSessionInfo> previousActive = parts.sessions.activeSession();
    const bool wasActive = previousActive && previousActive->id == session.id;
    try {
        co_await alive.guard(parts.storage.deleteSession(session.id));
        parts.images.forgetRemote();
        // Only a deleted open session needs a successor. Otherwise the active session and the
        // timeline are not touched here.
        if (wasActive) {
            const ChatSessionInfo next = co_await ShownSession::openLatestOrNew(parts.storage, alive);
            QList<ChatMessage> page = co_await alive.guard(parts.storage.loadMessages(next.id));
            // The list's own record is preferred; the one returned by the opening step covers a
            // list that does not hold it.
            parts.sessions.setActive(parts.sessions.byId(next.id).value_or(next));
            parts.timeline.showPage(std::move(page));
        }
        // Drops the chosen references and, with them, the noted origins of quoted ones. The typed
        // text stays, unlike after creating a session.
        parts.draft.setAttachments({});
        parts.dialogs.showNotice(QStringLiteral("会话已删除。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("删除会话失败："));
    }
}

void SessionActions::clearMessages()
{
    // Only a reference to the list's optional, so it is tested before use, and the flow takes the
    // session by value. Later changes of the open session do not redirect the clearing.
    const auto &active = m_parts.sessions.activeSession();
    if (!active || m_parts.lock.refuse(QStringLiteral("清空会话")))
        return;
    m_parts.flows.start(clearFlow(*active));
}

QCoro::Task<> SessionActions::clearFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const bool confirmed = co_await alive.guard(
        parts.dialogs.confirm(QStringLiteral("清空当前会话"),
                              QStringLiteral("将清空“%1”中的所有消息和生图记录。").arg(session.title) +
                                  GenerationQueue::stopsJobsText(parts.queue.jobsInSession(session.id), true),
                              QStringLiteral("清空"), WorkspaceDialogs::Consequence::destroys));
    if (!confirmed)
        co_return;
    // The jobs must have ended before the rows are cleared, or an answer stored afterwards would
    // put messages back into the emptied session.
    co_await alive.guard(parts.queue.stopAndWait(session.id));
    try {
        co_await alive.guard(parts.storage.clearSessionMessages(session.id));
        parts.images.forgetRemote(); // the timeline follows: the session shows empty
        parts.dialogs.showNotice(QStringLiteral("当前会话已清空。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("清空会话失败："));
    }
}
