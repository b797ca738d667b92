#pragma once

#include "ImageUsage.h"
#include "Timestamp.h"

#include <QList>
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
    /// The tokens its answers reported, summed per model (the splits filled in, no JSON).
    QList<ImageUsage> usageByModel;

    /// The time the session was last used: its activation, else its last change.
    const Timestamp &lastUsedAt() const { return lastActivatedAt ? *lastActivatedAt : updatedAt; }

    friend bool operator==(const ChatSessionInfo &, const ChatSessionInfo &) = default;
};
