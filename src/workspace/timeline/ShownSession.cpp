#include "ShownSession.h"

#include "HistoryList.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

namespace ShownSession {

void showEmpty(const WorkspaceParts &parts, const ChatSessionInfo &session, StoredLists lists)
{
    parts.sessions.setActive(SessionList::find(lists.sessions, session.id).value_or(session));
    parts.timeline.showEmpty();
    std::move(lists).show(parts.sessions, parts.history);
}

void showNone(const WorkspaceParts &parts)
{
    parts.sessions.setActive(std::nullopt);
    parts.timeline.showEmpty();
    parts.sessions.set({});
    parts.history.set({{}, LocalStorageService::kHistoryPageSize});
}

QCoro::Task<> showLatest(WorkspaceParts parts, Lifetime::Token alive)
{
    try {
        const ChatSessionInfo latest = (co_await openLatestOrNew(parts.storage, alive)).session;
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

QCoro::Task<Opened> openLatestOrNew(LocalStorageService &storage, Lifetime::Token alive)
{
    const std::optional<ChatSessionInfo> latest = co_await alive.guard(storage.loadLatestSession());
    if (!latest) {
        const ChatSessionInfo created = co_await alive.guard(storage.createSession());
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
        co_return Opened{SessionList::find(sessions, created.id).value_or(created), sessions};
    }
    co_await alive.guard(storage.activateSession(latest->id));
    QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());
    co_return Opened{SessionList::find(sessions, latest->id).value_or(*latest), sessions};
}

} // namespace ShownSession
