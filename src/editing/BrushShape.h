#pragma once

#include <QBrush>
#include <QList>
#include <QPointF>

class QPainter;

/// The brushed shape, drawn the same way on screen and in the mask: the polyline through all points with
/// a pen twice the radius wide, round ends and joins; a lone point is a circle of the radius with that pen,
/// which covers a disc of twice the radius. The painter's composition mode decides whether it paints or
/// erases.
void strokeBrushShape(QPainter &painter, const QList<QPointF> &points, double radius, const QBrush &brush);
