#pragma once

#include "GeneratedImageAsset.h"
#include "ImageUsage.h"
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
    /// The image's URL, file name and type. Its bytes are not read with the entry: when `hasStoredBytes` is
    /// set they stay in the store until a view asks for them (LocalStorageService::loadGeneratedImageBytes).
    GeneratedImageAsset asset;
    bool hasStoredBytes = false;
    /// What the answer that made the image was billed for, when it said.
    std::optional<ImageUsage> usage;
};
