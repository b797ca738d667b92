#include "HistoryList.h"

#include "LocalStorageService.h"

#include <qcoro/qcorofuture.h>

std::optional<HistoryCursor> HistoryList::lastPosition() const
{
    return m_entries.isEmpty() ? std::nullopt : std::optional(m_entries.back().position);
}

QCoro::Task<HistoryList::Page> HistoryList::reload(LocalStorageService &storage) const
{
    const int limit = std::max(LocalStorageService::kHistoryPageSize, int(m_entries.size()));
    QList<GeneratedImageHistoryEntry> rows = co_await storage.loadGeneratedImageHistory(limit);
    co_return Page{std::move(rows), limit};
}

void HistoryList::set(Page page)
{
    m_hasMore = page.rows.size() == page.limit;
    m_isLoadingMore = false;
    m_entries = std::move(page.rows);
    Q_EMIT entriesChanged();
    Q_EMIT stateChanged();
}

void HistoryList::append(QList<GeneratedImageHistoryEntry> rows, bool full)
{
    m_entries.append(std::move(rows));
    Q_EMIT entriesChanged();
    m_hasMore = full;
    m_isLoadingMore = false;
    Q_EMIT stateChanged();
}

void HistoryList::setLoadingMore(bool loading)
{
    if (loading == m_isLoadingMore)
        return;
    m_isLoadingMore = loading;
    Q_EMIT stateChanged();
}
