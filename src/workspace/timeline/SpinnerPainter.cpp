/*
 * Draws the ring as QPainter arcs, and asks for a repaint from a setter only when its value
 * changed.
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

void SpinnerPainter::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    update();
}

void SpinnerPainter::paint(QPainter *painter)
{
    // Half the stroke falls outside the path it follows, so the path moves inward by that much
    // plus half a pixel for the smoothed edge: 1.75 for a width of 2.5.
    const qreal inset = m_lineWidth / 2 + 0.5;
    const QRectF ring = QRectF(0, 0, width(), height()).adjusted(inset, inset, -inset, -inset);
    if (ring.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_progress < 0) {
        painter->setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter->drawArc(ring, 90 * 16, -270 * 16);
        return;
    }
    QColor track = m_color;
    track.setAlphaF(track.alphaF() * 0.25);
    painter->setPen(QPen(track, m_lineWidth));
    painter->drawEllipse(ring);
    painter->setPen(QPen(m_color, m_lineWidth, Qt::SolidLine, Qt::FlatCap));
    // Angles count sixteenths of a degree and negative spans run clockwise: a progress of 0.25
    // gives -1440, a quarter turn from the top. Values above 1 are drawn as a full ring.
    painter->drawArc(ring, 90 * 16, -qRound(std::min<qreal>(m_progress, 1) * 360 * 16));
}
