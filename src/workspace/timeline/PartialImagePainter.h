#pragma once

#include "Timeline.h"

#include <QPointer>
#include <QQuickPaintedItem>

/// The partial image of the running generation, as `timeline` holds it, scaled to cover the item and
/// clipped to its rounded shape; nothing while there is none.
class PartialImagePainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Timeline *timeline READ timeline WRITE setTimeline NOTIFY timelineChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit PartialImagePainter(QQuickItem *parent = nullptr);

    Timeline *timeline() const { return m_timeline; }
    void setTimeline(Timeline *timeline);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void timelineChanged();
    void radiusChanged();

private:
    QPointer<Timeline> m_timeline;
    qreal m_radius = 0;
};
