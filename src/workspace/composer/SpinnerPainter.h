#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// A small progress ring: three quarters of a circle in one colour. The view turns the item; the ring is
/// painted once, so spinning costs no repaint.
class SpinnerPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)

public:
    explicit SpinnerPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void lineWidthChanged();

private:
    QColor m_color = Qt::white;
    qreal m_lineWidth = 2.5;
};
