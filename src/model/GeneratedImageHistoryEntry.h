#pragma once

#include "GeneratedImageAsset.h"
#include "ImageUsage.h"
#include "Timestamp.h"

#include <optional>

/// A place in the history order. A page asked for after it starts with the entry just older than it.
struct HistoryCursor
{
    /// created_at as stored: the order compares the stored texts, which need not be in the written form.
    QString createdAt;
    qint64 id = 0;

    friend bool operator==(const HistoryCursor &, const HistoryCursor &) = default;
};

/// One image of the cross-session image history.
struct GeneratedImageHistoryEntry
{
    qint64 id = 0;
    qint64 sessionId = 0;
    QString sessionTitle;
    /// The text of the bot message that carries the image.
    QString messageText;
    /// The prompt that produced the image: the user's text of the generation, or the prompt of the inpaint or
    /// outpaint that made it; empty when there was none.
    QString prompt;
    Timestamp createdAt;
    /// This entry's place in the history order.
    HistoryCursor position;
    /// The size and quality the request asked for.
    std::optional<QString> size;
    std::optional<QString> quality;
    /// The size the picture really has ("1792x1024"), read from its stored bytes; nullopt for an image known
    /// only by its address, or whose bytes do not tell.
    std::optional<QString> pixelSize;
    /// The image's URL, file name and type. Its bytes are not read with the entry: when `hasStoredBytes` is
    /// set they stay in the store until a view asks for them (LocalStorageService::loadGeneratedImageBytes).
    GeneratedImageAsset asset;
    bool hasStoredBytes = false;
    /// What the answer that made the image was billed for, when it said.
    std::optional<ImageUsage> usage;
    /// How many images that answer came with: its cost covers them all.
    int imagesInAnswer = 1;
};
