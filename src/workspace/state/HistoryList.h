#pragma once

#include "GeneratedImageHistoryEntry.h"
#include "ListFollower.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class FlowGroup;
class LocalStorageService;

/// The image history as loaded so far, newest first, and how its next page stands. The list follows the
/// store: after each write that changes it, it shows the first page the store announces, or, when more
/// pages are shown (or the store could not read it), reads as many rows again.
class HistoryList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)

public:
    /// Reads `storage` in `flows`; both outlive the list.
    HistoryList(LocalStorageService &storage, FlowGroup &flows, QObject *parent = nullptr);

    /// Rows of the history with the limit they were asked for (a full answer means more may exist).
    struct Page
    {
        QList<GeneratedImageHistoryEntry> rows;
        int limit = 0;
    };

    const QList<GeneratedImageHistoryEntry> &entries() const { return m_entries; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    /// Where the next page starts: after the last entry shown.
    std::optional<HistoryCursor> lastPosition() const;

    /// Shows `page` from the top.
    void set(Page page);
    /// Shows `rows` after the entries shown; `full` when a further page may exist.
    void append(QList<GeneratedImageHistoryEntry> rows, bool full);
    void setLoadingMore(bool loading);

Q_SIGNALS:
    void entriesChanged();
    void stateChanged();

private:
    /// Reads the first rows again, as many as are shown now (at least one page), and shows them.
    QCoro::Task<> read(Lifetime::Token alive);

    LocalStorageService &m_storage;
    QList<GeneratedImageHistoryEntry> m_entries;
    bool m_hasMore = false;
    bool m_isLoadingMore = false;
    ListFollower m_follower;
};
