/*
 * Pages older entries into the shared history list and deletes chosen ones from the local store.
 * Both jobs are coroutines that suspend on storage or a dialog, so the list can change while they
 * wait. loadMore() checks the list's flags before starting a page load, while deleteEntries() is
 * awaited by its caller and reports through its bool.
 */
#include "HistoryController.h"

#include "FlowGroup.h"
#include "HistoryList.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "WorkspaceDialogs.h"

#include <qcoro/qcorofuture.h>

HistoryController::HistoryController(WorkspaceParts parts, QObject *parent) : QObject(parent), m_parts(parts)
{}

void HistoryController::loadMore()
{
    if (m_parts.history.isLoadingMore() || !m_parts.history.hasMore())
        return;
    m_parts.flows.start(loadMoreFlow());
}

QString HistoryController::imageFailureText(const QUrl &source) const
{
    return m_parts.images.failureOfSource(source);
}

QCoro::Task<> HistoryController::loadMoreFlow()
{
    const auto alive = m_lifetime.token();
    HistoryList &history = m_parts.history;
    // Set before the first co_await, so a second loadMore() during the wait returns at its check.
    history.setLoadingMore(true);
    // Serves twice: as the query's starting point and, after the wait, to detect a replaced list.
    const std::optional<HistoryCursor> after = history.lastPosition();
    QList<GeneratedImageHistoryEntry> page;
    try {
        page = co_await alive.guard(
            m_parts.storage.loadGeneratedImageHistory(LocalStorageService::kHistoryPageSize, after));
    } catch (const std::exception &) {
        // Silent: the list stays and "继续加载" is offered again.
        history.setLoadingMore(false);
        co_return;
    }
    // A reload that replaced the list meanwhile has settled the flags; this page may not follow it.
    if (history.lastPosition() != after)
        co_return;
    // Counted before the move below empties the page. If the total is an exact multiple of the
    // page size, the last page still counts as full.
    const bool full = page.size() == LocalStorageService::kHistoryPageSize;
    history.append(std::move(page), full);
}

QCoro::Task<bool> HistoryController::deleteEntries(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return true;
    const auto alive = m_lifetime.token();
    // Copied into the coroutine frame, so nothing after a co_await reads this object's members.
    const WorkspaceParts parts = m_parts;
    const int count = int(ids.size());
    const bool confirmed = co_await alive.guard(parts.dialogs.confirm(
        QStringLiteral("删除已选图片"),
        QStringLiteral("将删除选中的 %1 张本地生图记录。此操作不可恢复，确定继续吗？").arg(count),
        QStringLiteral("删除"), WorkspaceDialogs::Consequence::destroys));
    if (!confirmed)
        co_return true;
    try {
        // The history, the open session's messages and the session list follow the store.
        co_await alive.guard(parts.storage.deleteGeneratedImageHistoryEntries(ids));
        // Reached only once the store has deleted the entries; a failed deletion keeps the fetched
        // images.
        parts.images.forgetRemote();
        parts.dialogs.showNotice(QStringLiteral("已删除 %1 张本地生图记录。").arg(count));
        co_return true;
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("删除图片历史失败："));
    }
    co_return false;
}
