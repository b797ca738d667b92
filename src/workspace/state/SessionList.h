#pragma once

#include "ChatSessionInfo.h"
#include "ListFollower.h"

#include <QList>
#include <QObject>

#include <optional>

class FlowGroup;
class LocalStorageService;

/// The stored sessions as the workspace shows them, and the one that is open. The list follows the store: it
/// takes the list each write that changes it announces (or reads it again when the store could not).
class SessionList : public QObject
{
    Q_OBJECT

public:
    /// Reads `storage` in `flows`; both outlive the list.
    SessionList(LocalStorageService &storage, FlowGroup &flows, QObject *parent = nullptr);

    const QList<ChatSessionInfo> &sessions() const { return m_sessions; }
    const std::optional<ChatSessionInfo> &activeSession() const { return m_active; }
    std::optional<ChatSessionInfo> byId(qint64 id) const { return find(m_sessions, id); }
    static std::optional<ChatSessionInfo> find(const QList<ChatSessionInfo> &sessions, qint64 id);

    /// Shows `sessions` as they are.
    void set(QList<ChatSessionInfo> sessions);
    /// Shows a freshly loaded list; the open session takes its entry there, if it has one.
    void apply(QList<ChatSessionInfo> sessions);
    void setActive(std::optional<ChatSessionInfo> session);

Q_SIGNALS:
    void sessionsChanged();
    void activeSessionChanged();

private:
    QCoro::Task<> read(Lifetime::Token alive);

    LocalStorageService &m_storage;
    QList<ChatSessionInfo> m_sessions;
    std::optional<ChatSessionInfo> m_active;
    ListFollower m_follower;
};
