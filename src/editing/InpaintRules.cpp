/*
 * Turns brushing on a surface measured in pixels into a request that no longer depends on the
 * surface's size. BrushStroke clamps and thins the points as they arrive and keeps one list per
 * drag; makeInpaintRequest() later divides them by the image rectangle. Points should therefore be
 * gathered against the same rectangle that is passed there, or the fractions point elsewhere in
 * the image.
 */
#include "InpaintRules.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace InpaintRules {

double surfaceHeight(double width)
{
    // A width of 500 gives 360; 400 would give 288 and is raised to 320; 900 would give 648 and is
    // cut to 600.
    return std::clamp(0.72 * width, 320.0, 600.0);
}

QRectF fitImageRect(QSizeF surface, QSizeF preview)
{
    const double aspect = preview.height() == 0 ? 1 : preview.width() / preview.height();
    // Full width is tried first. On an 800x576 surface a 400x600 preview would be 1200 high, so
    // the height decides instead: 384x576, placed at x = 208.
    QSizeF size(surface.width(), surface.width() / aspect);
    if (size.height() > surface.height())
        size = QSizeF(aspect * surface.height(), surface.height());
    return QRectF(QPointF((surface.width() - size.width()) / 2, (surface.height() - size.height()) / 2),
                  size);
}

QPointF clampInto(QPointF point, const QRectF &rectangle)
{
    return QPointF(std::clamp(point.x(), rectangle.left(), rectangle.right()),
                   std::clamp(point.y(), rectangle.top(), rectangle.bottom()));
}

int brushDiameter(double radius)
{
    return int(std::round(2 * radius));
}

bool BrushStroke::appendStrokePoint(QPointF position, const QRectF &rectangle)
{
    const QPointF point = clampInto(position, rectangle);
    // Measured after clamping, so a pointer moving outside the rectangle adds points only as its
    // clamped position moves. A dropped point does not become the last one, so slow movement adds
    // up until it reaches the spacing.
    if (m_lastStrokePoint && QLineF(*m_lastStrokePoint, point).length() < kMinPointSpacing)
        return false;
    if (!m_lastStrokePoint)
        m_strokes.emplaceBack();
    m_strokes.back().append(point);
    m_lastStrokePoint = point;
    return true;
}

bool BrushStroke::undoLastDrag()
{
    if (m_strokes.isEmpty())
        return false;
    m_strokes.removeLast();
    // Without this the next point would count as part of the removed drag and be appended to the
    // stroke before it, or to back() of an empty list.
    m_lastStrokePoint.reset();
    return true;
}

void BrushStroke::clear()
{
    m_strokes.clear();
    m_lastStrokePoint.reset();
}

std::optional<InpaintRequest> makeInpaintRequest(const QString &promptText, const BrushStrokes &strokes,
                                                 double brushRadius, std::optional<QRectF> imageRect,
                                                 std::optional<QSizeF> surfaceSize)
{
    const QString prompt = promptText.trimmed();
    if (prompt.isEmpty() || !surfaceSize || strokes.isEmpty())
        return std::nullopt;
    const QRectF area = imageRect.value_or(QRectF(QPointF(0, 0), *surfaceSize));
    // A radius of 18 on an image 600 wide becomes 0.03.
    InpaintRequest request{prompt, {}, std::clamp(brushRadius / area.width(), 0.0, 0.5)};
    request.strokes.reserve(strokes.size());
    for (const QList<QPointF> &stroke : strokes) {
        QList<QPointF> &relative = request.strokes.emplaceBack();
        relative.reserve(stroke.size());
        for (const QPointF &point : stroke) {
            relative.append(QPointF(std::clamp((point.x() - area.left()) / area.width(), 0.0, 1.0),
                                    std::clamp((point.y() - area.top()) / area.height(), 0.0, 1.0)));
        }
    }
    return request;
}

} // namespace InpaintRules
