/*
 * Fills what is left of the item's box once a shape with rounded top corners is cut out of it.
 * Setting a new radius or colour schedules a repaint; setting the same value again does nothing.
 */
#include "CornerMaskPainter.h"

#include <QPainter>
#include <QPainterPath>

CornerMaskPainter::CornerMaskPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CornerMaskPainter::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void CornerMaskPainter::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void CornerMaskPainter::paint(QPainter *painter)
{
    const QRectF box(0, 0, width(), height());
    QPainterPath outside;
    outside.addRect(box);
    // Only the top corners: the picture's lower edge meets the card's text, not its rim.
    QPainterPath inside;
    inside.addRoundedRect(box, m_radius, m_radius);
    QPainterPath lower;
    // Covers everything below the corner arcs, which squares the bottom corners again: with radius
    // 12 and height 100 it spans 12 to 100.
    lower.addRect(box.adjusted(0, m_radius, 0, 0));
    inside = inside.united(lower);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outside.subtracted(inside), m_color);
}
