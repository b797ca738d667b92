/*
 * Holds the history rows on show and replaces them when the store reports a change, with the page
 * that came along or through a new read by the follower. Replacements go through set() and further
 * pages through append(); both end the loading state.
 */
#include "HistoryList.h"

#include "LocalStorageService.h"

#include <qcoro/qcorofuture.h>

std::optional<HistoryCursor> HistoryList::lastPosition() const
{
    return m_entries.isEmpty() ? std::nullopt : std::optional(m_entries.back().position);
}

HistoryList::HistoryList(LocalStorageService &storage, FlowGroup &flows, QObject *parent)
    : QObject(parent), m_storage(storage),
      m_follower(flows, [this](Lifetime::Token alive) { return read(alive); })
{
    connect(&storage.changes(), &StoreChanges::changed, this, [this](const StoreChange &change) {
        if (!change.historyChanged)
            return;
        // The announced page will do unless more pages are shown.
        if (change.history && m_entries.size() <= LocalStorageService::kHistoryPageSize)
            set({*change.history, LocalStorageService::kHistoryPageSize});
        else
            m_follower.readAgain();
    });
}

QCoro::Task<> HistoryList::read(Lifetime::Token alive)
{
    // Asking for as many rows as are shown keeps loaded pages from vanishing; an empty list still
    // asks for one page.
    const int limit = std::max(LocalStorageService::kHistoryPageSize, int(m_entries.size()));
    QList<GeneratedImageHistoryEntry> rows = co_await alive.guard(m_storage.loadGeneratedImageHistory(limit));
    set({std::move(rows), limit});
}

void HistoryList::set(Page page)
{
    // A full answer only suggests more: a history of exactly `limit` rows also sets this.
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
