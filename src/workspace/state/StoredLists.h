#pragma once

#include "ChatSessionInfo.h"
#include "HistoryList.h"
#include "Lifetime.h"

class LocalStorageService;
class SessionList;

/// The two lists that change with every stored answer: the sessions (with their counts) and the history.
struct StoredLists
{
    QList<ChatSessionInfo> sessions;
    HistoryList::Page history;

    /// The session list, then the history (as HistoryList::reload()). Ends with OwnerGone when `alive`'s
    /// owner goes away during a wait.
    static QCoro::Task<StoredLists> load(LocalStorageService &storage, const HistoryList &history,
                                         Lifetime::Token alive);
    /// Shows both; the open session takes its entry in the new list.
    void show(SessionList &sessionList, HistoryList &historyList) &&;
};
