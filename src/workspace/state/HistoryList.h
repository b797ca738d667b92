#pragma once

#include "GeneratedImageHistoryEntry.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

class LocalStorageService;

/// The image history as loaded so far, newest first, and how its next page stands.
class HistoryList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)

public:
    using QObject::QObject;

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

    /// Reads the first rows again: as many as are shown now, at least one page.
    QCoro::Task<Page> reload(LocalStorageService &storage) const;
    /// Shows `page` from the top.
    void set(Page page);
    /// Shows `rows` after the entries shown; `full` when a further page may exist.
    void append(QList<GeneratedImageHistoryEntry> rows, bool full);
    void setLoadingMore(bool loading);

Q_SIGNALS:
    void entriesChanged();
    void stateChanged();

private:
    QList<GeneratedImageHistoryEntry> m_entries;
    bool m_hasMore = false;
    bool m_isLoadingMore = false;
};
