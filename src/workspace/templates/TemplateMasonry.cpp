/*
 * Pure layout arithmetic for a card grid: an available width picks a column count, the count gives
 * each column's width, and card indices are dealt round-robin into that many lists.
 */
#include "TemplateMasonry.h"

#include <algorithm>
#include <array>
#include <utility>

namespace TemplateMasonry {

int columnCountFor(double width)
{
    static constexpr std::array<std::pair<double, int>, 4> kBreakpoints{
        {{1200, 5}, {900, 4}, {720, 3}, {520, 2}}};
    // Widest first, since the first match wins: 950 fails 1200 and stops at 900 with 4 columns.
    for (const auto &[minimum, columns] : kBreakpoints) {
        if (width >= minimum)
            return columns;
    }
    return 1;
}

double columnWidth(double width, int columns)
{
    columns = std::max(columns, 1);
    // Three columns in 720 lose two gaps of 10, leaving 700 / 3, about 233.3 each.
    return std::max(0.0, (width - kSpacing * (columns - 1)) / columns);
}

QList<QList<int>> distribute(int count, int columns)
{
    QList<QList<int>> result(std::max(columns, 1));
    for (int i = 0; i < count; ++i)
        result[i % result.size()].append(i);
    return result;
}

} // namespace TemplateMasonry
