/*
 * Paints a filled rounded surface, a soft light band across it and an optional border on top. The
 * setters share one helper that stores a changed value, signals it and requests a repaint. There
 * is no timer here: the band moves as progress is set from outside.
 */
#include "ShimmerPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

ShimmerPainter::ShimmerPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// The signal is passed as a member pointer, so one body serves properties of every type. The value
// is stored before the signal, so handlers read the new one.
template <typename T>
void ShimmerPainter::assign(T &member, const T &value, void (ShimmerPainter::*changed)())
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*changed)();
    update();
}

void ShimmerPainter::setProgress(qreal progress)
{
    assign(m_progress, progress, &ShimmerPainter::progressChanged);
}
void ShimmerPainter::setRadius(qreal radius)
{
    assign(m_radius, radius, &ShimmerPainter::radiusChanged);
}
void ShimmerPainter::setColor(const QColor &color)
{
    assign(m_color, color, &ShimmerPainter::colorChanged);
}
void ShimmerPainter::setBorderColor(const QColor &color)
{
    assign(m_borderColor, color, &ShimmerPainter::borderColorChanged);
}
void ShimmerPainter::setBandColor(const QColor &color)
{
    assign(m_bandColor, color, &ShimmerPainter::bandColorChanged);
}
void ShimmerPainter::setBandShare(qreal share)
{
    assign(m_bandShare, share, &ShimmerPainter::bandShareChanged);
}
void ShimmerPainter::setBandAngle(qreal degrees)
{
    assign(m_bandAngle, degrees, &ShimmerPainter::bandAngleChanged);
}

void ShimmerPainter::paint(QPainter *painter)
{
    const QRectF area(0, 0, width(), height());
    if (area.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal border = m_borderColor.alpha() > 0 ? 1 : 0;
    // A one-pixel pen straddles its path, so the shape is inset by half a pixel to keep the border
    // inside the item.
    const QRectF shape = area.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // Capped at half the shorter side, where the ends become full half circles.
    const qreal radius = std::min({m_radius, shape.width() / 2, shape.height() / 2});
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    painter->fillPath(outline, m_color);

    // The band is drawn upright in a frame turned by its angle, and travels from wholly before the
    // surface to wholly past it.
    const qreal angle = m_bandAngle * std::numbers::pi / 180;
    // The surface's extent across the band, measured in the turned frame. A 200 × 100 surface at
    // 30 degrees gives about 173.2 + 50 = 223.2.
    const qreal span = area.width() * std::cos(angle) + area.height() * std::abs(std::sin(angle));
    const qreal length = area.width() * std::abs(std::sin(angle)) + area.height() * std::cos(angle) + 2;
    const qreal band = std::max(24.0, area.width() * m_bandShare);
    // Measured from the centre. Upright on a width of 200 with a share of 0.35, the band is 70
    // wide and x runs from -170 to 100, just outside either edge.
    const qreal x = -span / 2 - band + (span + band) * m_progress;
    QLinearGradient light(x, 0, x + band, 0);
    QColor clear = m_bandColor;
    clear.setAlpha(0);
    light.setColorAt(0, clear);
    light.setColorAt(0.5, m_bandColor);
    light.setColorAt(1, clear);
    painter->save();
    // Set before the translation and rotation, because the outline is in the item's own
    // coordinates.
    painter->setClipPath(outline);
    painter->translate(area.center());
    painter->rotate(m_bandAngle);
    painter->fillRect(QRectF(x, -length / 2, band, length), light);
    painter->restore();

    // Drawn after the restore, unclipped and unturned, so that the band does not cover it.
    if (border > 0) {
        painter->setPen(QPen(m_borderColor, border));
        painter->drawPath(outline);
    }
}
