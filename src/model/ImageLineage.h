#pragma once

#include "ChatImageAttachment.h"

#include <QString>

#include <optional>

/// How an image came from another stored image.
enum class ImageRelation {
    reference, // quoted as a reference image of a generation
    source,    // the image an inpaint or outpaint repainted
    mask,      // the region brushed for an inpaint: kept with its request, not a stored image of its own
};

/// "reference", "source", "mask".
QString imageRelationName(ImageRelation relation);
std::optional<ImageRelation> parseImageRelation(const QString &text);

/// A stored image, as the screens know it: a generated image by its id (the history entry id), or any image
/// by the message that shows it and its place there (a user message's reference images, an answer's generated
/// images). The store takes either; it keeps an answer's image by its id, and gives generated images back
/// with both.
struct StoredImageRef
{
    std::optional<qint64> generatedImageId;
    std::optional<qint64> messageId;
    int index = 0;

    static StoredImageRef generated(qint64 imageId) { return {.generatedImageId = imageId}; }
    static StoredImageRef inMessage(qint64 messageId, int index)
    {
        return {.messageId = messageId, .index = index};
    }

    friend bool operator==(const StoredImageRef &, const StoredImageRef &) = default;
};

/// A stored image a request was made from, and how it was used. An inpaint's mask is no stored image and is
/// not listed: its answer's images get it as a parent from the request.
struct ImageParent
{
    ImageRelation relation = ImageRelation::reference;
    StoredImageRef image;

    friend bool operator==(const ImageParent &, const ImageParent &) = default;
};

/// One link of an image to a parent or a child, with what a preview needs to show it and open where it lives.
struct ImageLink
{
    ImageRelation relation = ImageRelation::reference;
    /// The image at the other end; none for a mask.
    std::optional<StoredImageRef> image;
    /// The parent was deleted: only the relation is left to show.
    bool gone = false;
    /// The session and message that show the other image; none when gone and for a mask.
    std::optional<qint64> sessionId;
    std::optional<qint64> messageId;
    /// The bytes of a user's reference image or of a mask; a generated image's are read by its id.
    std::optional<ChatImageAttachment> attachment;

    friend bool operator==(const ImageLink &, const ImageLink &) = default;
};
