#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// A rounded surface with a light band that crosses it as `progress` runs from 0 to 1. The band is clipped
/// to the rounded shape, so it never shows past a corner.
class ShimmerPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(QColor bandColor READ bandColor WRITE setBandColor NOTIFY bandColorChanged)
    /// Band width as a share of the surface's width, at least 24 pixels.
    Q_PROPERTY(qreal bandShare READ bandShare WRITE setBandShare NOTIFY bandShareChanged)
    /// Degrees the band leans from the vertical (0: upright).
    Q_PROPERTY(qreal bandAngle READ bandAngle WRITE setBandAngle NOTIFY bandAngleChanged)

public:
    explicit ShimmerPainter(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor bandColor() const { return m_bandColor; }
    void setBandColor(const QColor &color);
    qreal bandShare() const { return m_bandShare; }
    void setBandShare(qreal share);
    qreal bandAngle() const { return m_bandAngle; }
    void setBandAngle(qreal degrees);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void progressChanged();
    void radiusChanged();
    void colorChanged();
    void borderColorChanged();
    void bandColorChanged();
    void bandShareChanged();
    void bandAngleChanged();

private:
    template <typename T> void assign(T &member, const T &value, void (ShimmerPainter::*changed)());

    qreal m_progress = 0;
    qreal m_radius = 0;
    QColor m_color = QColor(0x22, 0x32, 0x57);
    QColor m_borderColor = Qt::transparent;
    QColor m_bandColor = QColor::fromRgbF(0.9f, 0.93f, 1.0f, 0.35f);
    qreal m_bandShare = 0.35;
    qreal m_bandAngle = 0;
};
