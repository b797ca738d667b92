#pragma once

#include "Timestamp.h"

#include <QString>

#include <optional>

/// One session as the store lists it.
struct ChatSessionInfo
{
    qint64 id = 0;
    QString title;
    Timestamp updatedAt;
    std::optional<Timestamp> lastActivatedAt;
    int messageCount = 0;

    /// The time the session was last used: its activation, else its last change.
    const Timestamp &lastUsedAt() const { return lastActivatedAt ? *lastActivatedAt : updatedAt; }

    friend bool operator==(const ChatSessionInfo &, const ChatSessionInfo &) = default;
};
