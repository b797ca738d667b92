#pragma once

#include <QList>

/// The template grid: columns by available width, cards dealt into them in file order.
namespace TemplateMasonry {

constexpr double kSpacing = 10;

/// 5 columns from 1200 on, 4 from 900, 3 from 720, 2 from 520, else 1.
int columnCountFor(double width);
/// Width of one column when `columns` share `width` with kSpacing between them.
double columnWidth(double width, int columns);
/// Card indices per column: card i goes to column i modulo `columns`, each column top to bottom.
QList<QList<int>> distribute(int count, int columns);

} // namespace TemplateMasonry
