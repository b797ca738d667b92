/*
 * Draws a rounded outline with a dark glow, then a brighter stretch of that outline placed by the
 * progress. Each setter drops an unchanged value, otherwise stores it, signals and asks for a
 * repaint, so paint() works from the stored values alone. sweepSegment() turns the progress into a
 * start and a length, which paint() samples along the outline.
 */
#include "ComposerFramePainter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr qreal kCornerRadius = 30;

/// A blurred stroke, approximated by layered strokes that widen as they fade.
void strokeSoftly(QPainter *painter, const QPainterPath &path, const QBrush &brush, qreal width, qreal sigma,
                  qreal opacity)
{
    constexpr int kLayers = 5;
    // Widest first: width 4.8 with sigma 10 gives strokes 24.8, 20.8, 16.8, 12.8 and 8.8 wide,
    // which overlap most in the middle.
    for (int i = kLayers; i >= 1; --i) {
        const qreal spread = sigma * i / kLayers;
        painter->setOpacity(opacity / kLayers);
        painter->setPen(QPen(brush, width + 2 * spread, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->drawPath(path);
    }
    painter->setOpacity(1);
}

} // namespace

ComposerFramePainter::ComposerFramePainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ComposerFramePainter::setProgress(qreal progress)
{
    if (qFuzzyCompare(progress, m_progress))
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    update();
}

void ComposerFramePainter::setBorderColor(const QColor &color)
{
    if (color == m_borderColor)
        return;
    m_borderColor = color;
    Q_EMIT borderColorChanged();
    update();
}

void ComposerFramePainter::setAccentColor(const QColor &color)
{
    if (color == m_accentColor)
        return;
    m_accentColor = color;
    Q_EMIT accentColorChanged();
    update();
}

std::pair<qreal, qreal> ComposerFramePainter::sweepSegment(QSizeF size, qreal pathLength, qreal progress)
{
    // Corners of radius 30 take 8 * 30 = 240 off the straight sides and add 60π of arc, so this
    // must change along with kCornerRadius. A 400 by 100 panel gives about 948.5 and a light about
    // 246.6 long.
    const qreal perimeter = 2 * (size.width() + size.height()) - 240 + 60 * std::numbers::pi;
    const qreal start = pathLength > 0 ? std::fmod(perimeter * progress, pathLength) : 0;
    return {start, 0.26 * perimeter};
}

void ComposerFramePainter::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    if (area.isEmpty())
        return;
    QPainterPath outline;
    // The inset of 0.8 exceeds half the 1.35 pen, so the crisp border stays inside the item.
    outline.addRoundedRect(area.adjusted(0.8, 0.8, -0.8, -0.8), kCornerRadius, kCornerRadius);

    QColor border = m_borderColor;
    border.setAlphaF(0.96f);
    painter->setPen(QPen(border, 1.35));
    painter->drawPath(outline);
    strokeSoftly(painter, outline, QColor(0x1B, 0x29, 0x46), 3.1, 5.6, 0.28);

    const qreal length = outline.length();
    const auto [start, segmentLength] = sweepSegment(area.size(), length, m_progress);
    QPainterPath segment;
    constexpr qreal kStep = 3;
    // The fmod carries the light across the point where the outline closes: on a length of 942
    // with start 850, s = 93 lands at 1.
    for (qreal s = 0; s <= segmentLength; s += kStep) {
        const QPointF point = outline.pointAtPercent(outline.percentAtLength(std::fmod(start + s, length)));
        if (s == 0)
            segment.moveTo(point);
        else
            segment.lineTo(point);
    }
    QLinearGradient diagonal(area.topLeft(), area.bottomRight());
    QColor clear = m_accentColor;
    clear.setAlpha(0);
    diagonal.setColorAt(0, clear);
    diagonal.setColorAt(0.5, m_accentColor);
    diagonal.setColorAt(1, clear);
    strokeSoftly(painter, segment, diagonal, 4.8, 10, 1);
    painter->setPen(QPen(m_accentColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(segment);
}
