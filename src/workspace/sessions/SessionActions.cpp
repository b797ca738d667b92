#include "SessionActions.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

SessionActions::SessionActions(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

void SessionActions::showEmptySession(const WorkspaceParts &parts, const ChatSessionInfo &session,
                                      StoredLists lists)
{
    parts.sessions.setActive(SessionList::find(lists.sessions, session.id).value_or(session));
    parts.timeline.showEmpty();
    std::move(lists).show(parts.sessions, parts.history);
}

void SessionActions::showNoSession(const WorkspaceParts &parts)
{
    parts.sessions.setActive(std::nullopt);
    parts.timeline.showEmpty();
    parts.sessions.set({});
    parts.history.set({{}, LocalStorageService::kHistoryPageSize});
}

QCoro::Task<> SessionActions::showLatestSession(WorkspaceParts parts, Lifetime::Token alive)
{
    try {
        const ChatSessionInfo latest = (co_await openLatestOrNewSession(parts.storage, alive)).session;
        QList<ChatMessage> page = co_await alive.guard(parts.storage.loadMessages(latest.id));
        StoredLists lists = co_await StoredLists::load(parts.storage, parts.history, alive);
        parts.sessions.setActive(latest);
        parts.timeline.showPage(std::move(page));
        std::move(lists).show(parts.sessions, parts.history);
        parts.timeline.scrollToBottom(false);
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("载入会话失败："));
    }
}

QCoro::Task<SessionActions::OpenedSession>
SessionActions::openLatestOrNewSession(LocalStorageService &storage, Lifetime::Token alive)
{
    const std::optional<ChatSessionInfo> latest = co_await alive.guard(storage.loadLatestSession());
    if (!latest) {
        const ChatSessionInfo created = co_await alive.guard(storage.createSession());
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        co_return OpenedSession{SessionList::find(sessions, created.id).value_or(created), sessions};
    }
    co_await alive.guard(storage.activateSession(latest->id));
    QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
    co_return OpenedSession{SessionList::find(sessions, latest->id).value_or(*latest), sessions};
}

void SessionActions::createSession()
{
    if (!m_parts.lock.refuse(QStringLiteral("新建会话")))
        m_parts.flows.start(createFlow());
}

QCoro::Task<> SessionActions::createFlow()
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    try {
        const ChatSessionInfo created = co_await alive.guard(parts.storage.createSession());
        showEmptySession(parts, created, co_await StoredLists::load(parts.storage, parts.history, alive));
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

QCoro::Task<> SessionActions::openFlow(qint64 sessionId)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    try {
        co_await alive.guard(parts.storage.activateSession(sessionId));
        QList<ChatMessage> page = co_await alive.guard(parts.storage.loadMessages(sessionId));
        QList<ChatSessionInfo> sessions = co_await alive.guard(parts.storage.loadSessions());
        const auto found = SessionList::find(sessions, sessionId);
        if (!found)
            co_return;
        parts.sessions.setActive(found);
        parts.timeline.showPage(std::move(page));
        parts.sessions.set(std::move(sessions));
        // The pending references stay: a quoted picture can be used in the session opened next.
        parts.history.setLoadingMore(false);
        parts.timeline.scrollToBottom(false);
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("切换会话失败："));
    }
}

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
    const QString title = answer->left(WorkspaceDialogs::kSessionTitleMaxLength).trimmed();
    if (title.isEmpty() || title == session.title)
        co_return;
    try {
        co_await alive.guard(parts.storage.renameSession(session.id, title));
        parts.sessions.apply(co_await alive.guard(parts.storage.loadSessions()));
        parts.dialogs.showNotice(QStringLiteral("会话已重命名。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("重命名会话失败："));
    }
}

void SessionActions::deleteSession(qint64 sessionId)
{
    runOnListedSession(sessionId, QStringLiteral("删除会话"), &SessionActions::deleteFlow);
}

QCoro::Task<> SessionActions::deleteFlow(ChatSessionInfo session)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const bool confirmed = co_await alive.guard(parts.dialogs.confirm(
        QStringLiteral("删除会话"),
        QStringLiteral("将永久删除“%1”及其消息和生图历史，确定继续吗？").arg(session.title) +
            GenerationQueue::stopsJobsText(parts.queue.jobsInSession(session.id), true),
        QStringLiteral("删除"), WorkspaceDialogs::Consequence::destroys));
    if (!confirmed || !co_await stopJobs(parts, alive, session.id))
        co_return;
    const std::optional<ChatSessionInfo> previousActive = parts.sessions.activeSession();
    const bool wasActive = previousActive && previousActive->id == session.id;
    try {
        co_await alive.guard(parts.storage.deleteSession(session.id));
        parts.images.forgetRemote();
        QList<ChatSessionInfo> sessions = co_await alive.guard(parts.storage.loadSessions());
        std::optional<ChatSessionInfo> next;
        std::optional<QList<ChatMessage>> page;
        if (wasActive) {
            OpenedSession opened = co_await openLatestOrNewSession(parts.storage, alive);
            next = opened.session;
            sessions = std::move(opened.sessions);
            page = co_await alive.guard(parts.storage.loadMessages(next->id));
        } else if (previousActive) {
            next = SessionList::find(sessions, previousActive->id);
        }
        HistoryList::Page history = co_await alive.guard(parts.history.reload(parts.storage));
        parts.sessions.set(std::move(sessions));
        parts.history.set(std::move(history));
        parts.sessions.setActive(next);
        if (page)
            parts.timeline.showPage(std::move(*page));
        parts.draft.setAttachments({});
        parts.dialogs.showNotice(QStringLiteral("会话已删除。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("删除会话失败："));
    }
}

QCoro::Task<bool> SessionActions::stopJobs(WorkspaceParts parts, Lifetime::Token alive,
                                           std::optional<qint64> sessionId)
{
    GenerationQueue &queue = parts.queue;
    if (sessionId)
        queue.stopSession(*sessionId);
    else
        queue.stopAll();
    // Their answers are stored before the rows go: none is left to write into what is deleted.
    try {
        co_await alive.guard(queue.whenIdle(sessionId));
    } catch (const LeftQueue &) {
        co_return false;
    }
    co_return true;
}

void SessionActions::clearMessages()
{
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
    if (!confirmed || !co_await stopJobs(parts, alive, session.id))
        co_return;
    try {
        co_await alive.guard(parts.storage.clearSessionMessages(session.id));
        parts.images.forgetRemote();
        showEmptySession(parts, session, co_await StoredLists::load(parts.storage, parts.history, alive));
        parts.dialogs.showNotice(QStringLiteral("当前会话已清空。"));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("清空会话失败："));
    }
}
