#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// The composer panel's frame: a soft outline and a light that travels round it as `progress` runs 0 to 1.
class ComposerFramePainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderColorChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY accentColorChanged)

public:
    explicit ComposerFramePainter(QQuickItem *parent = nullptr);

    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &color);
    QColor accentColor() const { return m_accentColor; }
    void setAccentColor(const QColor &color);

    void paint(QPainter *painter) override;

    /// Start and length of the travelling light along an outline of `pathLength` for a panel of `size`.
    static std::pair<qreal, qreal> sweepSegment(QSizeF size, qreal pathLength, qreal progress);

Q_SIGNALS:
    void progressChanged();
    void borderColorChanged();
    void accentColorChanged();

private:
    qreal m_progress = 0;
    QColor m_borderColor = QColor(0x22, 0x32, 0x57);
    QColor m_accentColor = QColor(0x38, 0xBD, 0xF8);
};
