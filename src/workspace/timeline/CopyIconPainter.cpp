/*
 * Paints a two-sheet icon whose measures all derive from the item's shorter side, so it scales
 * with the item. A colour change is stored, signalled and followed by a repaint request.
 */
#include "CopyIconPainter.h"

#include <QPainter>

CopyIconPainter::CopyIconPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CopyIconPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void CopyIconPainter::paint(QPainter *painter)
{
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    // A tenth of the side, but at least 1.2: a side of 20 gives 2, while sides below 12 get the
    // minimum.
    const qreal stroke = std::max(1.2, side / 10);
    const qreal sheet = side * 0.62;
    const qreal radius = side * 0.14;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The back sheet shows only its top and left edges; the front sheet is whole.
    const QRectF back(stroke / 2, stroke / 2, sheet, sheet);
    const QRectF front(side - sheet - stroke / 2, side - sheet - stroke / 2, sheet, sheet);
    painter->save();
    // Cuts the front sheet, widened by one stroke, out of the back sheet's drawing area, which
    // leaves a gap between them. The + 1 makes up for int() truncating a fractional side.
    painter->setClipRegion(QRegion(0, 0, int(side) + 1, int(side) + 1) -
                           QRegion(front.adjusted(-stroke, -stroke, stroke, stroke).toAlignedRect()));
    painter->drawRoundedRect(back, radius, radius);
    // Lifts the clip, which would otherwise cut away the front sheet too.
    painter->restore();
    painter->drawRoundedRect(front, radius, radius);
}
