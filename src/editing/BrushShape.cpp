#include "BrushShape.h"

#include <QPainter>
#include <QPainterPath>

void strokeBrushShape(QPainter &painter, const QList<QPointF> &points, double radius, const QBrush &brush)
{
    if (points.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(brush, 2 * radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (points.size() == 1) {
        painter.drawEllipse(points.front(), radius, radius);
    } else {
        QPainterPath path(points.front());
        for (qsizetype i = 1; i < points.size(); ++i)
            path.lineTo(points[i]);
        painter.drawPath(path);
    }
    painter.restore();
}
