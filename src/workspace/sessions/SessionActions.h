#pragma once

#include "ChatSessionInfo.h"
#include "Lifetime.h"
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
