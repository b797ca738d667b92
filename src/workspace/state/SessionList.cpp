/*
 * Keeps the shown sessions and the open one in step with the store. A change that carries the list
 * is applied at once; one that only says the list changed goes through the follower, whose read
 * ends in the same apply().
 */
#include "SessionList.h"

#include "LocalStorageService.h"

#include <qcoro/qcorofuture.h>

SessionList::SessionList(LocalStorageService &storage, FlowGroup &flows, QObject *parent)
    : QObject(parent), m_storage(storage),
      m_follower(flows, [this](Lifetime::Token alive) { return read(alive); })
{
    connect(&storage.changes(), &StoreChanges::changed, this, [this](const StoreChange &change) {
        if (change.sessions)
            apply(*change.sessions);
        else if (change.sessionsChanged)
            m_follower.readAgain();
    });
}

QCoro::Task<> SessionList::read(Lifetime::Token alive)
{
    apply(co_await alive.guard(m_storage.loadSessions()));
}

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
    m_sessions = std::move(sessions);
    Q_EMIT sessionsChanged();
}

void SessionList::apply(QList<ChatSessionInfo> sessions)
{
    // Looked up before `sessions` is moved away. When the new list lacks the open id, the old copy
    // stays open.
    if (m_active)
        setActive(find(sessions, m_active->id).value_or(*m_active));
    set(std::move(sessions));
}

void SessionList::setActive(std::optional<ChatSessionInfo> session)
{
    m_active = std::move(session);
    Q_EMIT activeSessionChanged();
}
