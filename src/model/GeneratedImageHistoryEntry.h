#pragma once

#include "GeneratedImageAsset.h"
#include "Timestamp.h"

#include <optional>

/// One image of the cross-session image history.
struct GeneratedImageHistoryEntry
{
    qint64 id = 0;
    qint64 sessionId = 0;
    QString sessionTitle;
    QString messageText;
    Timestamp createdAt;
    std::optional<QString> size;
    std::optional<QString> quality;
    GeneratedImageAsset asset;
};
