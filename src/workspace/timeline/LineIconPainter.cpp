/*
 * Draws one of several small icons with vector strokes, chosen by the shape property and tinted by
 * the colour property. Both setters ignore an unchanged value; otherwise they store it, signal and
 * request a repaint. The paint entry point works out the side and stroke width, sets up a
 * round-capped pen with no fill, and hands over to one helper per shape. The helpers place
 * everything as fractions of the side, measured from the item's top left corner, and change the
 * pen or brush where a shape needs filled parts.
 */
#include "LineIconPainter.h"

#include <QPainter>
#include <QPainterPath>

LineIconPainter::LineIconPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LineIconPainter::setShape(Shape shape)
{
    // Stopping here on an equal value avoids a needless repaint and keeps two-way bindings from
    // signalling back and forth.
    if (shape == m_shape)
        return;
    m_shape = shape;
    Q_EMIT shapeChanged();
    update();
}

void LineIconPainter::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void LineIconPainter::paint(QPainter *painter)
{
    // The icon is square: in a 30 × 20 item the side is 20 and the extra width stays empty on the
    // right.
    const qreal side = std::min(width(), height());
    if (side <= 0)
        return;
    // The floor of 1.2 keeps lines visible on tiny icons; it takes over below a side of 12.
    const qreal stroke = std::max(1.2, side / 10);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The outline shapes rely on this empty brush; with a fill, the book or the robot's face would
    // become a solid block.
    painter->setBrush(Qt::NoBrush);
    switch (m_shape) {
    case Shape::Copy:
        paintCopy(*painter, side, stroke);
        break;
    case Shape::Trash:
        paintTrash(*painter, side, stroke);
        break;
    case Shape::Book:
        paintBook(*painter, side, stroke);
        break;
    case Shape::Person:
        paintPerson(*painter, side);
        break;
    case Shape::Assistant:
        paintAssistant(*painter, side, stroke);
        break;
    }
}

void LineIconPainter::paintCopy(QPainter &painter, qreal side, qreal stroke) const
{
    const qreal sheet = side * 0.62;
    const qreal radius = side * 0.14;
    // The back sheet shows only its top and left edges; the front sheet is whole.
    const QRectF back(stroke / 2, stroke / 2, sheet, sheet);
    // With side 20 and stroke 2, the sheets are 12.4 wide: the back one runs from 1 to 13.4 and
    // the front one from 6.6 to 19. The half stroke keeps the outer line edges inside the icon.
    const QRectF front(side - sheet - stroke / 2, side - sheet - stroke / 2, sheet, sheet);
    painter.save();
    // Clips away the front sheet's area plus a stroke on each side, so that the back sheet stops
    // short of it with a visible gap.
    painter.setClipRegion(QRegion(0, 0, int(side) + 1, int(side) + 1) -
                          QRegion(front.adjusted(-stroke, -stroke, stroke, stroke).toAlignedRect()));
    painter.drawRoundedRect(back, radius, radius);
    // The front sheet must be drawn after this, since the clip excludes exactly its area.
    painter.restore();
    painter.drawRoundedRect(front, radius, radius);
}

void LineIconPainter::paintTrash(QPainter &painter, qreal side, qreal stroke) const
{
    // Lid with its handle, then a tapering bin with two grooves.
    const qreal lidY = side * 0.22;
    painter.drawLine(QPointF(side * 0.12, lidY), QPointF(side * 0.88, lidY));
    // The handle is an open line that starts and ends on the lid. At side 20 and stroke 2 it rises
    // from y 4.4 to 1.8.
    painter.drawPolyline(QPolygonF{{side * 0.38, lidY},
                                   {side * 0.40, stroke / 2 + side * 0.04},
                                   {side * 0.60, stroke / 2 + side * 0.04},
                                   {side * 0.62, lidY}});
    QPainterPath bin;
    // The bin starts one stroke below the lid's line and its path is left open at the top, so the
    // lid remains a separate line. It narrows from 0.56 of the side at the top to 0.44 at the
    // bottom.
    bin.moveTo(side * 0.22, lidY + stroke);
    bin.lineTo(side * 0.28, side - stroke / 2);
    bin.lineTo(side * 0.72, side - stroke / 2);
    bin.lineTo(side * 0.78, lidY + stroke);
    painter.drawPath(bin);
    painter.drawLine(QPointF(side * 0.42, side * 0.42), QPointF(side * 0.43, side * 0.78));
    painter.drawLine(QPointF(side * 0.58, side * 0.42), QPointF(side * 0.57, side * 0.78));
}

void LineIconPainter::paintBook(QPainter &painter, qreal side, qreal stroke) const
{
    // An open book: two pages meeting at the spine, with a line of text on each.
    const qreal top = side * 0.18, bottom = side * 0.84, mid = side / 2;
    QPainterPath pages;
    // One continuous path: from the top of the spine over the left page, down its outer edge,
    // along the bottom of both pages, up the right edge and back to the spine. The right half
    // mirrors the left, so a change to one needs its counterpart in the other.
    pages.moveTo(mid, top + side * 0.08);
    pages.cubicTo(mid - side * 0.12, top - side * 0.02, stroke / 2 + side * 0.1, top, stroke / 2,
                  top + side * 0.04);
    pages.lineTo(stroke / 2, bottom);
    pages.cubicTo(side * 0.16, bottom - side * 0.06, mid - side * 0.12, bottom - side * 0.02, mid,
                  bottom + side * 0.04);
    pages.cubicTo(mid + side * 0.12, bottom - side * 0.02, side - side * 0.16, bottom - side * 0.06,
                  side - stroke / 2, bottom);
    pages.lineTo(side - stroke / 2, top + side * 0.04);
    pages.cubicTo(side - stroke / 2 - side * 0.1, top, mid + side * 0.12, top - side * 0.02, mid,
                  top + side * 0.08);
    // The last segment draws the spine itself, down to the point where the two bottom curves meet.
    pages.lineTo(mid, bottom + side * 0.04);
    painter.drawPath(pages);
    painter.drawLine(QPointF(side * 0.16, side * 0.42), QPointF(side * 0.36, side * 0.44));
    painter.drawLine(QPointF(side * 0.64, side * 0.44), QPointF(side * 0.84, side * 0.42));
}

void LineIconPainter::paintPerson(QPainter &painter, qreal side) const
{
    // A filled head and the rounded top of the shoulders, cut at the bottom of the icon.
    painter.setPen(Qt::NoPen);
    // This shape is filled without an outline, which is why the helper takes no stroke width.
    painter.setBrush(m_color);
    painter.drawEllipse(QPointF(side / 2, side * 0.3), side * 0.2, side * 0.2);
    painter.save();
    // The shoulders are a circle reaching from 0.58 to 1.30 of the side; the clip keeps the part
    // above 0.95. At side 20 that is a circle from 11.6 to 26, cut at 19.
    painter.setClipRect(QRectF(0, 0, side, side * 0.95));
    painter.drawEllipse(QRectF(side * 0.14, side * 0.58, side * 0.72, side * 0.72));
    painter.restore();
}

void LineIconPainter::paintAssistant(QPainter &painter, qreal side, qreal stroke) const
{
    // A robot's head: an antenna, a rounded face with two eyes and a mouth.
    const QRectF face(side * 0.14, side * 0.3, side * 0.72, side * 0.58);
    painter.drawRoundedRect(face, side * 0.16, side * 0.16);
    painter.drawLine(QPointF(side / 2, face.top()), QPointF(side / 2, side * 0.14));
    // The fill is switched on after the face is drawn; earlier, it would fill the face and hide
    // the eyes and mouth, which have the same colour.
    painter.setBrush(m_color);
    painter.drawEllipse(QPointF(side / 2, side * 0.1), stroke, stroke);
    painter.setPen(Qt::NoPen);
    const qreal eye = side * 0.07;
    // The face spans 0.30 to 0.88 of the side, so its centre is 0.59 and the eyes sit at 0.55.
    // Their x positions, 0.37 and 0.63, are equally far from the middle.
    painter.drawEllipse(QPointF(side * 0.37, face.center().y() - side * 0.04), eye, eye);
    painter.drawEllipse(QPointF(side * 0.63, face.center().y() - side * 0.04), eye, eye);
    // The eyes were drawn without a pen, so the mouth's line needs it back.
    painter.setPen(QPen(m_color, stroke, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(side * 0.4, face.bottom() - side * 0.12),
                     QPointF(side * 0.6, face.bottom() - side * 0.12));
}
