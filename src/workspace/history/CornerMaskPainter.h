#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// Paints `color` outside the rounded top corners (of `radius`) of its box: laid over a picture, it rounds
/// the picture's top corners with the colour of the card that holds it (Qt Quick clips only to rectangles).
class CornerMaskPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit CornerMaskPainter(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void radiusChanged();
    void colorChanged();

private:
    qreal m_radius = 0;
    QColor m_color = Qt::black;
};
