#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// The copy icon: two overlapping rounded sheets, drawn so it never depends on a font having the glyph.
class CopyIconPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit CopyIconPainter(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::white;
};
