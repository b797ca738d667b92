// The image history's actions: opening the sheet, loading older entries, deleting chosen entries.
#include "ChatWorkspace.h"

#include "ImageCache.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

void ChatWorkspace::showGeneratedImageHistory()
{
    Q_EMIT generatedImageHistoryRequested();
}

// The flow sets the loading flag before it first waits, so a second call during a load returns
// here and no page is fetched twice.
void ChatWorkspace::loadMoreGeneratedImageHistory()
{
    if (m_isLoadingMoreHistory || !m_hasMoreHistory)
        return;
    m_flows.start(loadMoreHistoryFlow());
}

// Pages by cursor: the position of the last entry shown marks where the next page starts. An empty
// history gives no cursor and so asks for the first page.
QCoro::Task<> ChatWorkspace::loadMoreHistoryFlow()
{
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    updateState([&] { m_isLoadingMoreHistory = true; });
    const auto lastShown = [this] {
        return m_history.isEmpty() ? std::nullopt : std::optional(m_history.back().position);
    };
    const std::optional<HistoryCursor> after = lastShown();
    QList<GeneratedImageHistoryEntry> page;
    try {
        page = co_await alive.guard(
            storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize, after));
    } catch (const std::exception &) {
        // Silent: the list stays and "继续加载" is offered again.
        updateState([&] { m_isLoadingMoreHistory = false; });
        co_return;
    }
    // A reload that replaced the list meanwhile has settled the flags; this page may not follow it.
    if (lastShown() != after)
        co_return;
    // A full page is taken to mean that more may follow. When the history ends exactly on a page
    // boundary, the next load brings an empty page, and that turns the flag off.
    const bool full = page.size() == LocalStorageService::kHistoryPageSize;
    m_history.append(std::move(page));
    Q_EMIT historyChanged();
    updateState([&] {
        m_hasMoreHistory = full;
        m_isLoadingMoreHistory = false;
    });
}

// Gives true when the entries were deleted, when the user declined and when there was nothing to
// delete; false means the deletion or a reload after it failed. The history sheet leaves selection
// mode on true and keeps the selection on false.
QCoro::Task<bool> ChatWorkspace::deleteGeneratedImageHistoryEntries(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return true;
    const auto alive = m_lifetime.token();
    LocalStorageService &storage = m_storage;
    const int count = int(ids.size());
    const bool confirmed = co_await alive.guard(m_dialogs.confirm(
        QStringLiteral("删除已选图片"),
        QStringLiteral("将删除选中的 %1 张本地生图记录。此操作不可恢复，确定继续吗？").arg(count),
        QStringLiteral("删除")));
    if (!confirmed)
        co_return true;
    try {
        co_await alive.guard(storage.deleteGeneratedImageHistoryEntries(ids));
        m_images.forgetRemote();
        HistoryPage history = co_await alive.guard(reloadHistory());
        // Remembered because the user may switch sessions while the reads below are waiting.
        const std::optional<qint64> activeId =
            m_activeSession ? std::optional(m_activeSession->id) : std::nullopt;
        std::optional<QList<ChatMessage>> page;
        if (activeId)
            page = co_await alive.guard(storage.loadMessages(*activeId));
        QList<ChatSessionInfo> sessions = co_await alive.guard(storage.loadSessions());

        // Everything has been read by now, so a read that throws leaves the shown lists as they
        // were instead of half replaced.
        setHistory(std::move(history));
        // The messages belong to the session that was open when they were read; if another one is
        // open now, they are dropped.
        if (page && m_activeSession && m_activeSession->id == *activeId) {
            const bool full = page->size() == LocalStorageService::kMessagePageSize;
            m_messages.reset(std::move(*page));
            updateState([&] { m_hasMoreMessages = full; });
        }
        // Takes the fresh record of whichever session is open now. This happens before
        // setSessions(), which moves the list away.
        if (m_activeSession) {
            if (const auto listed = findSessionById(sessions, m_activeSession->id))
                setActiveSession(listed);
        }
        setSessions(std::move(sessions));
        m_dialogs.showNotice(QStringLiteral("已删除 %1 张本地生图记录。").arg(count));
        co_return true;
    } catch (const std::exception &) {
        showFailure(QStringLiteral("删除图片历史失败："));
    }
    co_return false;
}
