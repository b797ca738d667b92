#pragma once

#include "ChatSessionInfo.h"

#include <QList>
#include <QObject>

#include <optional>

/// The stored sessions as the workspace shows them, and the one that is open.
class SessionList : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const QList<ChatSessionInfo> &sessions() const { return m_sessions; }
    const std::optional<ChatSessionInfo> &activeSession() const { return m_active; }
    std::optional<ChatSessionInfo> byId(qint64 id) const { return find(m_sessions, id); }
    static std::optional<ChatSessionInfo> find(const QList<ChatSessionInfo> &sessions, qint64 id);

    /// Shows `sessions` as they are.
    void set(QList<ChatSessionInfo> sessions);
    /// Shows a freshly loaded list; the open session takes its entry there, if it has one.
    void apply(QList<ChatSessionInfo> sessions);
    void setActive(std::optional<ChatSessionInfo> session);
    /// Counts the lists shown, so a background reload never overwrites a newer one.
    quint64 listsShown() const { return m_listsShown; }

Q_SIGNALS:
    void sessionsChanged();
    void activeSessionChanged();

private:
    QList<ChatSessionInfo> m_sessions;
    std::optional<ChatSessionInfo> m_active;
    quint64 m_listsShown = 0;
};
