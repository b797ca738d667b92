#include "SessionList.h"

std::optional<ChatSessionInfo> SessionList::find(const QList<ChatSessionInfo> &sessions, qint64 id)
{
    for (const auto &session : sessions) {
        if (session.id == id)
            return session;
    }
    return std::nullopt;
}

void SessionList::set(QList<ChatSessionInfo> sessions)
{
    ++m_listsShown;
    m_sessions = std::move(sessions);
    Q_EMIT sessionsChanged();
}

void SessionList::apply(QList<ChatSessionInfo> sessions)
{
    if (m_active)
        setActive(find(sessions, m_active->id).value_or(*m_active));
    set(std::move(sessions));
}

void SessionList::setActive(std::optional<ChatSessionInfo> session)
{
    m_active = std::move(session);
    Q_EMIT activeSessionChanged();
}
