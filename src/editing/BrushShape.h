#pragma once

#include "EditRequests.h"

#include <QBrush>

class QPainter;

/// The brushed shape, drawn the same way on screen and in the mask: the union of the strokes, each the
/// polyline through its points with a pen twice the radius wide, round ends and joins; a stroke of one
/// point is a circle of the radius with that pen, which covers a disc of twice the radius. The painter's
/// composition mode decides whether it paints or erases.
void strokeBrushShape(QPainter &painter, const BrushStrokes &strokes, double radius, const QBrush &brush);
