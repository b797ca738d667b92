#include "BrushShape.h"

#include <QPainter>
#include <QPainterPath>

void strokeBrushShape(QPainter &painter, const BrushStrokes &strokes, double radius, const QBrush &brush)
{
    // One path of one subpath per stroke: stroked at once, the strokes overlap without a seam, and no
    // segment joins the end of one to the start of the next.
    QPainterPath path;
    for (const QList<QPointF> &stroke : strokes) {
        if (stroke.size() == 1) {
            path.addEllipse(stroke.front(), radius, radius);
            continue;
        }
        for (qsizetype i = 0; i < stroke.size(); ++i) {
            if (i == 0)
                path.moveTo(stroke[i]);
            else
                path.lineTo(stroke[i]);
        }
    }
    if (path.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(brush, 2 * radius, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}
