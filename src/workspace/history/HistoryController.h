#pragma once

#include "Lifetime.h"
#include "WorkspaceParts.h"

#include <QObject>
#include <QUrl>

/// The image history's actions: opening the sheet, loading older entries, deleting chosen entries.
class HistoryController : public QObject
{
    Q_OBJECT

public:
    explicit HistoryController(WorkspaceParts parts, QObject *parent = nullptr);

    /// Asks the screen to open the history sheet.
    Q_INVOKABLE void showGeneratedImageHistory() { Q_EMIT sheetRequested(); }
    /// Appends the next page of the history, unless one is loading or the end was reached.
    Q_INVOKABLE void loadMore();
    /// Why a card's picture at `source` shows nothing, once its view reports an error.
    Q_INVOKABLE QString imageFailureText(const QUrl &source) const;
    /// Asks and deletes the entries (the history, the open session's messages and the session list follow).
    /// False when the deletion failed (the error dialog has been shown); true otherwise,
    /// the user's "取消" included.
    QCoro::Task<bool> deleteEntries(QList<qint64> ids);

Q_SIGNALS:
    void sheetRequested();

private:
    QCoro::Task<> loadMoreFlow();

    WorkspaceParts m_parts;
    Lifetime m_lifetime; // last: destroyed first
};
