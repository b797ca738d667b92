#pragma once

#include "EditRequests.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// The inpaint editor's geometry and rules, free of any view.
namespace InpaintRules {

constexpr double kMinBrushRadius = 8;
constexpr double kMaxBrushRadius = 40;
constexpr double kBrushRadiusStep = 4;
constexpr double kDefaultBrushRadius = 18;
/// Points closer than this (logical pixels) to the previous one of a drag are not kept.
constexpr double kMinPointSpacing = 4;
/// From this body width on, preview and controls stand side by side.
constexpr double kSideBySideWidth = 980;

/// The brushing surface is 0.72 of its width high, within 320..600.
double surfaceHeight(double width);
/// The preview fitted inside the surface and centred; a preview without height counts as square.
QRectF fitImageRect(QSizeF surface, QSizeF preview);
QPointF clampInto(QPointF point, const QRectF &rectangle);
/// The brush diameter shown in the labels: 2 × radius, rounded.
int brushDiameter(double radius);

/// The strokes brushed so far, one per drag.
class BrushStroke
{
public:
    /// Offers one point: clamped into `rectangle`, dropped when closer than 4 to the previous point of the
    /// same drag; true when kept. The first point after endDrag() starts a stroke of its own.
    bool appendStrokePoint(QPointF position, const QRectF &rectangle);
    /// The next point starts a new drag (it is always kept).
    void endDrag() { m_lastStrokePoint.reset(); }
    /// Takes back the latest drag; false when nothing is brushed.
    bool undoLastDrag();
    void clear();

    const BrushStrokes &strokes() const { return m_strokes; }
    const std::optional<QPointF> &lastStrokePoint() const { return m_lastStrokePoint; }

private:
    BrushStrokes m_strokes;
    std::optional<QPointF> m_lastStrokePoint;
};

/// The request for the surface's strokes, or nullopt while it cannot be submitted (blank prompt, nothing
/// brushed, surface not laid out). Points become fractions of the image rectangle (the whole surface while
/// it is unknown), clamped to 0..1; the radius becomes a fraction of its width, at most 0.5.
std::optional<InpaintRequest> makeInpaintRequest(const QString &promptText, const BrushStrokes &strokes,
                                                 double brushRadius, std::optional<QRectF> imageRect,
                                                 std::optional<QSizeF> surfaceSize);

} // namespace InpaintRules
