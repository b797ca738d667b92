#pragma once

#include "ChatMessage.h"
#include "ChatSessionInfo.h"
#include "GeneratedImageHistoryEntry.h"

#include <QObject>

#include <optional>

/// What one write changed in the store, as those who show its lists need to know it.
struct StoreChange
{
    /// How the messages of a session changed.
    enum class Messages {
        none,
        /// `message` was stored as a new message of `sessionId`.
        added,
        /// `message`, stored before, was rewritten (its images, say).
        updated,
        /// The messages of `sessionId` (every session when it is none) changed otherwise: some or all are
        /// gone, or all were replaced. What shows them reads them again.
        rewritten,
    };

    /// The session list reads differently: a session added, renamed, deleted, reordered or recounted.
    bool sessionsChanged = false;
    /// The session list as read right after the write; none when it did not change, or could not be read.
    std::optional<QList<ChatSessionInfo>> sessions;
    /// The image history reads differently.
    bool historyChanged = false;
    /// The newest rows of the history as read right after the write, one page of
    /// LocalStorageService::kHistoryPageSize; none when it did not change, or could not be read.
    std::optional<QList<GeneratedImageHistoryEntry>> history;
    Messages messages = Messages::none;
    std::optional<qint64> sessionId;
    std::optional<ChatMessage> message;

    /// Whether the messages of the session `id` changed.
    bool touchesMessagesOf(qint64 id) const
    {
        return messages != Messages::none && (!sessionId || *sessionId == id);
    }
};

/// The store's announcements: after each write, on the thread that made the store, what it changed. An
/// announcement arrives before the future of the write that caused it finishes, so a flow awaiting the write
/// finds the lists already following it.
class StoreChanges : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Announces `change` on this object's thread; callable from the database thread.
    void announce(StoreChange change);

Q_SIGNALS:
    void changed(const StoreChange &change);
};
