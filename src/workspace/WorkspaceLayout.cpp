/*
 * Pure functions from widths, counts and size words to layout numbers, with no state, so views can
 * call them in any order. Thresholds are inclusive at the lower end: a width equal to a breakpoint
 * already gets the wider layout.
 */
#include "WorkspaceLayout.h"

#include <algorithm>

bool WorkspaceLayout::isWide(double windowWidth)
{
    return windowWidth >= kWideBreakpoint;
}

double WorkspaceLayout::inlinePanelWidth(double windowWidth)
{
    return windowWidth >= 1360 ? 340 : 320;
}

double WorkspaceLayout::outerGap(double windowWidth)
{
    return windowWidth >= 960 ? 14 : 10;
}

double WorkspaceLayout::timelineColumnWidth(double availableWidth, double windowWidth)
{
    return windowWidth >= 980 ? std::min(availableWidth, 980.0) : availableWidth;
}

double WorkspaceLayout::composerWidth(double availableWidth, double windowWidth)
{
    if (windowWidth < 720)
        return availableWidth;
    return std::min(availableWidth, windowWidth < 980 ? 760.0 : 820.0);
}

bool WorkspaceLayout::composerControlsInOneRow(double panelWidth)
{
    return panelWidth >= 700;
}

double WorkspaceLayout::bubbleTextWidth(bool isUser, double windowWidth)
{
    if (isUser) {
        if (windowWidth >= 980)
            return 520;
        return windowWidth >= 720 ? 460 : windowWidth * 0.8;
    }
    return windowWidth >= 980 ? 860 : windowWidth * 0.92;
}

int WorkspaceLayout::imageGridColumns(int imageCount, double width)
{
    constexpr double kTile = 260;
    constexpr double kGap = 12;
    // n tiles need n * 260 + (n - 1) * 12, so adding one gap makes each tile cost 272: width 532
    // gives 544 / 272 = 2. At least one column remains however narrow the width.
    const int fit = std::max(1, int((width + kGap) / (kTile + kGap)));
    const int columns = std::clamp(imageCount, 1, fit);
    // Both divisions round up. Four images where three fit: rows = (4 + 2) / 3 = 2, then columns =
    // (4 + 1) / 2 = 2. A count of zero is treated as one, which avoids dividing by zero.
    const int rows = (std::max(imageCount, 1) + columns - 1) / columns;
    return (std::max(imageCount, 1) + rows - 1) / rows;
}

double WorkspaceLayout::placeholderAspectRatio(const QString &size)
{
    if (size == QLatin1String("1536x1024"))
        return 1.5;
    if (size == QLatin1String("1024x1536"))
        return 2.0 / 3.0;
    if (size == QLatin1String("2048x1152") || size == QLatin1String("3840x2160"))
        return 16.0 / 9.0;
    if (size == QLatin1String("2160x3840"))
        return 9.0 / 16.0;
    return 1;
}

QSizeF WorkspaceLayout::previewImageSize(QSizeF picture, QSizeF window)
{
    const QSizeF box(window.width() * 0.94, window.height() * 0.84);
    if (picture.isEmpty())
        return box;
    // Small pictures are enlarged too: 200 x 100 in a 1000 x 1000 window has the box 940 x 840 and
    // becomes 940 x 470.
    return picture.scaled(box, Qt::KeepAspectRatio);
}
