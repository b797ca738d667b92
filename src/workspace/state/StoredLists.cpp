/*
 * Loads both lists one after the other before either is shown, so a load that fails part-way
 * changes nothing on screen.
 */
#include "StoredLists.h"

#include "LocalStorageService.h"
#include "SessionList.h"

#include <qcoro/qcorofuture.h>

QCoro::Task<StoredLists> StoredLists::load(LocalStorageService &storage, const HistoryList &history,
                                           Lifetime::Token alive)
{
    StoredLists lists;
    lists.sessions = co_await alive.guard(storage.loadSessions());
    lists.history = co_await alive.guard(history.reload(storage));
    co_return lists;
}

// Callable only on an rvalue, since both lists are moved out.
void StoredLists::show(SessionList &sessionList, HistoryList &historyList) &&
{
    sessionList.apply(std::move(sessions));
    historyList.set(std::move(history));
}
