/*
 * Paints the timeline's current partial image into a rounded card and repaints whenever the
 * timeline reports a change.
 */
#include "PartialImagePainter.h"

#include <QPainter>
#include <QPainterPath>

PartialImagePainter::PartialImagePainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PartialImagePainter::setTimeline(Timeline *timeline)
{
    if (timeline == m_timeline)
        return;
    // Without this, a timeline no longer shown would go on triggering repaints.
    if (m_timeline)
        disconnect(m_timeline, nullptr, this, nullptr);
    m_timeline = timeline;
    if (m_timeline)
        connect(m_timeline, &Timeline::partialImageChanged, this, [this] { update(); });
    // The new timeline may already hold an image, and a null one must clear the old picture.
    update();
    Q_EMIT timelineChanged();
}

void PartialImagePainter::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void PartialImagePainter::paint(QPainter *painter)
{
    // The pointer is a QPointer, so it also reads as null once the timeline has been destroyed.
    if (!m_timeline || m_timeline->partialImage().isNull())
        return;
    const QImage &image = m_timeline->partialImage();
    const QRectF area = boundingRect();
    // Cover the card: the picture is scaled until it fills it, its overflow cut off evenly.
    const qreal scale = qMax(area.width() / image.width(), area.height() / image.height());
    // The visible part in image pixels. A 1000 × 500 image on a 200 × 200 card has scale 0.4, so
    // 500 × 500 is shown, starting at x 250.
    const QSizeF shown(area.width() / scale, area.height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2),
                        shown);
    QPainterPath clip;
    clip.addRoundedRect(area, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(area, image, source);
}
