#pragma once

#include "ChatMessage.h"
#include "GeneratedImageAsset.h"
#include "ImageGenerationOptions.h"
#include "ImageUsage.h"

#include <QList>
#include <QString>

#include <optional>

/// The result of one generation or edit: a text (never empty) and the images found, in order, with what the
/// answer reported about itself.
struct ChatResponse
{
    QString text;
    QList<GeneratedImageAsset> images;
    /// The tokens the answer was billed for; nullopt when it reported none or a malformed count.
    std::optional<ImageUsage> usage;
    /// The size and quality the server says it used, when they are words the client knows.
    std::optional<QString> reportedSize;
    std::optional<QString> reportedQuality;
    /// The image format the server says it wrote ("png", "jpeg", "webp"), as it said it.
    std::optional<QString> outputFormat;
    /// The pixel size of the images as made ("1536x1024"): read from the image, else as the server reported
    /// or as it was asked for; nullopt when nothing tells. It goes into the images' generated names and the
    /// per-image cost, never into the stored options.
    std::optional<QString> pixelSize;

    /// `requested` with each "auto" replaced by what the server reported using instead: the options an
    /// answer keeps, in the words a request takes (every release reads them back as they were written).
    ImageGenerationOptions resolvedOptions(const ImageGenerationOptions &requested) const
    {
        const auto autoOr = [](const QString &asked, const std::optional<QString> &reported) {
            return asked == QLatin1String("auto") ? reported : std::nullopt;
        };
        return requested.copyWith(autoOr(requested.size(), reportedSize),
                                  autoOr(requested.quality(), reportedQuality));
    }

    /// The bot message that keeps this answer to a request made with `requested` and `prompt`. Its count is
    /// the number of images the answer came with (a server may make fewer than asked), which its cost
    /// covers.
    ChatMessage botMessage(const ImageGenerationOptions &requested, const QString &prompt) const
    {
        const int made = images.isEmpty() ? requested.count() : int(images.size());
        return ChatMessage(
            {.text = text,
             .role = Role::bot,
             .generatedImages = images,
             .generationOptions = resolvedOptions(requested).copyWith(std::nullopt, std::nullopt, made),
             .usage = usage,
             .prompt = prompt});
    }
};
