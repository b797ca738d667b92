#pragma once

#include "ChatImageAttachment.h"
#include "ImageGenerationOptions.h"
#include "ImageLineage.h"
#include "Timestamp.h"

#include <QList>

#include <optional>

/// What one generation or edit asked for, exactly as it was sent, so that it can be sent again.
///
/// Recorded when the request starts; while no answer is linked to it, it is in flight (or was cut off by the
/// application closing).
struct GenerationRequest
{
    enum class Route { generate, inpaint, outpaint };

    std::optional<qint64> id;
    qint64 sessionId = 0;
    /// The user message a generation answers; an edit has none.
    std::optional<qint64> userMessageId;
    Route route = Route::generate;
    QString prompt;
    ImageGenerationOptions options;
    /// A generation's reference images, in the order sent; none when they were not kept.
    QList<ChatImageAttachment> referenceImages;
    /// How many reference images the generation sent: more than referenceImages holds when they were not
    /// kept, so that sending it again can say what is missing.
    int referenceCount = 0;
    /// An edit's source (for an outpaint, the enlarged canvas) and mask, as sent.
    std::optional<ChatImageAttachment> sourceImage;
    std::optional<ChatImageAttachment> maskImage;
    /// The stored images the request was made from (quoted references, an edit's source); the images of its
    /// answer get them as parents, and an inpaint's images its mask as well.
    QList<ImageParent> parents;
    Timestamp startedAt = Timestamp::now();
    /// The stored answer (a result, a failure, a stop or an interruption); none while in flight.
    std::optional<qint64> answerMessageId;

    bool isEdit() const { return route != Route::generate; }

    friend bool operator==(const GenerationRequest &, const GenerationRequest &) = default;
};

/// "generate", "inpaint", "outpaint".
QString routeName(GenerationRequest::Route route);
std::optional<GenerationRequest::Route> parseRoute(const QString &text);
