#pragma once

#include "ChatSessionInfo.h"
#include "Lifetime.h"
#include "StoredLists.h"
#include "WorkspaceParts.h"

#include <QObject>

/// The session actions: create, open, rename, delete and clear, each refused while a generation runs.
class SessionActions : public QObject
{
    Q_OBJECT

public:
    explicit SessionActions(WorkspaceParts parts, QObject *parent = nullptr);

    Q_INVOKABLE void createSession();
    Q_INVOKABLE void openSession(qint64 sessionId);
    Q_INVOKABLE void renameSession(qint64 sessionId);
    Q_INVOKABLE void deleteSession(qint64 sessionId);
    /// Clears the open session's messages.
    Q_INVOKABLE void clearMessages();

    /// The session to show after start-up or after the open one was deleted: the last used one, activated,
    /// or a new one when none is left; with the session list as it is afterwards.
    struct OpenedSession
    {
        ChatSessionInfo session;
        QList<ChatSessionInfo> sessions;
    };
    /// Ends with OwnerGone when `alive`'s owner goes away during one of the waits.
    static QCoro::Task<OpenedSession> openLatestOrNewSession(LocalStorageService &storage,
                                                             Lifetime::Token alive);

    /// Shows `session` with an empty timeline (after creating or clearing it), with the lists read after.
    static void showEmptySession(const WorkspaceParts &parts, const ChatSessionInfo &session,
                                 StoredLists lists);
    /// Shows no session, no messages and empty lists (while all of them are being deleted).
    static void showNoSession(const WorkspaceParts &parts);
    /// Opens the latest session (a new one when none is left) with its newest page and the lists read after;
    /// a failure is reported.
    static QCoro::Task<> showLatestSession(WorkspaceParts parts, Lifetime::Token alive);
    /// Stops the generations of `sessionId` (without one: all of them) and waits until each has stored its
    /// answer; false when the workspace went meanwhile.
    static QCoro::Task<bool> stopJobs(WorkspaceParts parts, Lifetime::Token alive,
                                      std::optional<qint64> sessionId);

private:
    QCoro::Task<> createFlow();
    QCoro::Task<> openFlow(qint64 sessionId);
    QCoro::Task<> renameFlow(ChatSessionInfo session);
    QCoro::Task<> deleteFlow(ChatSessionInfo session);
    QCoro::Task<> clearFlow(ChatSessionInfo session);
    /// Starts `flow` for a session of the list, unless a generation runs.
    void runOnListedSession(qint64 sessionId, const QString &verb,
                            QCoro::Task<> (SessionActions::*flow)(ChatSessionInfo));

    WorkspaceParts m_parts;
    Lifetime m_lifetime; // last: destroyed first
};
