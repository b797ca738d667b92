/*
 * Switches the workspace between sessions by setting the session list's active session and then
 * filling the timeline. That order matters: Timeline::showPage looks up the active session to
 * decide which jobs get placeholders. showLatest finishes its waits on storage before it changes
 * either, so a failed read leaves the earlier session on screen.
 */
#include "ShownSession.h"

#include "HistoryList.h"
#include "LocalStorageService.h"
#include "SessionList.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

namespace ShownSession {

void showEmpty(const WorkspaceParts &parts, const ChatSessionInfo &session)
{
    // The list's own entry wins; the passed one serves when the list has none with this id.
    parts.sessions.setActive(parts.sessions.byId(session.id).value_or(session));
    parts.timeline.showEmpty();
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
        const ChatSessionInfo latest = co_await openLatestOrNew(parts.storage, alive);
        QList<ChatMessage> page = co_await alive.guard(parts.storage.loadMessages(latest.id));
        parts.sessions.setActive(parts.sessions.byId(latest.id).value_or(latest));
        parts.timeline.showPage(std::move(page));
        parts.timeline.scrollToBottom(false);
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("载入会话失败："));
    }
}

QCoro::Task<ChatSessionInfo> openLatestOrNew(LocalStorageService &storage, Lifetime::Token alive)
{
    const std::optional<ChatSessionInfo> latest = co_await alive.guard(storage.loadLatestSession());
    if (!latest)
        co_return co_await alive.guard(storage.createSession());
    co_await alive.guard(storage.activateSession(latest->id));
    co_return *latest;
}

} // namespace ShownSession
