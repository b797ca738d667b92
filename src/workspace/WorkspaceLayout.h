#pragma once

#include <QSizeF>
#include <QString>

/// Sizes and breakpoints of the workspace screen, computed from the window width.
namespace WorkspaceLayout {

/// The session panel stands inline from this width on; narrower windows keep it in a drawer.
constexpr double kWideBreakpoint = 1120;

bool isWide(double windowWidth);
/// Width of the inline panel (340 from 1360 on, else 320).
double inlinePanelWidth(double windowWidth);
double outerGap(double windowWidth);
/// The timeline column's width: at most 980, centred, once the window is that wide.
double timelineColumnWidth(double availableWidth, double windowWidth);
/// The composer panel's width: the whole width under 720, at most 760 under 980, then at most 820.
double composerWidth(double availableWidth, double windowWidth);
/// Whether the composer's pills and send button share one row (panels from 700 wide) or wrap.
bool composerControlsInOneRow(double panelWidth);
/// Text width limit of a bubble.
double bubbleTextWidth(bool isUser, double windowWidth);
/// Width over height of the placeholder's image card for a pending size word.
double placeholderAspectRatio(const QString &size);

/// Size of a picture in the full-window preview: its proportions kept, as large as fits in 94 % of the
/// window's width and 84 % of its height (the whole box while the proportions are not known).
QSizeF previewImageSize(QSizeF picture, QSizeF window);

} // namespace WorkspaceLayout
