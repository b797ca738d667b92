#pragma once

#include "ChatImageAttachment.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

/// The brushed strokes, one per drag, each its points in order. The brushed region is their union: a
/// drag never runs on into the next one.
using BrushStrokes = QList<QList<QPointF>>;

/// What the inpaint editor hands back: the prompt, the brushed strokes and the brush size, all relative
/// to the image as it was displayed.
struct InpaintRequest
{
    QString prompt;        ///< trimmed, never empty
    BrushStrokes strokes;  ///< fractions 0..1 of the image's width (x) and height (y)
    double brushRatio = 0; ///< brush radius ÷ displayed image width, 0..0.5
};

/// What the outpaint dialog hands back: the prompt and how far to extend each side, as fractions of the
/// image's width (left, right) and height (top, bottom).
struct OutpaintRequest
{
    QString prompt;
    double leftRatio = 0;
    double rightRatio = 0;
    double topRatio = 0;
    double bottomRatio = 0;
};

/// The image an edit starts from: the file as stored or downloaded, and its decoded pixels.
struct SourceImageInfo
{
    ChatImageAttachment attachment;
    QImage image; ///< decoded once, off the UI thread; implicitly shared
    int width() const { return image.width(); }
    int height() const { return image.height(); }
};

/// The enlarged canvas and its mask for an outpaint request.
struct PreparedEditImages
{
    ChatImageAttachment sourceCanvas;
    ChatImageAttachment maskImage;
};
