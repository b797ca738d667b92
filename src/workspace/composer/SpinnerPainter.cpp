/*
 * Draws a fixed arc inside the item's bounds; the setters ask for a repaint only when their value
 * really changes.
 */
#include "SpinnerPainter.h"

#include <QPainter>

SpinnerPainter::SpinnerPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SpinnerPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void SpinnerPainter::setLineWidth(qreal width)
{
    if (qFuzzyCompare(width, m_lineWidth))
        return;
    m_lineWidth = width;
    Q_EMIT lineWidthChanged();
    update();
}

void SpinnerPainter::paint(QPainter *painter)
{
    // Half the pen falls outside the arc's path: width 2.5 insets by 1.25 + 0.5 = 1.75 a side.
    const qreal inset = m_lineWidth / 2 + 0.5;
    const QRectF ring = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    if (ring.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap));
    // In sixteenths of a degree: clockwise from twelve o'clock to nine.
    painter->drawArc(ring, 90 * 16, -270 * 16);
}
