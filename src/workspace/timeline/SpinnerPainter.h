#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// A small progress ring. Without a progress it is three quarters of a circle in one colour, which the view
/// turns (painted once, so spinning costs no repaint); with a progress from 0 to 1 it is a faint full circle
/// with that share of it drawn clockwise from the top, and stands still.
class SpinnerPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    /// 0 to 1; negative while unknown (the spinning form).
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    explicit SpinnerPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal lineWidth() const { return m_lineWidth; }
    void setLineWidth(qreal width);
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();
    void lineWidthChanged();
    void progressChanged();

private:
    QColor m_color = Qt::white;
    qreal m_lineWidth = 2.5;
    qreal m_progress = -1;
};
