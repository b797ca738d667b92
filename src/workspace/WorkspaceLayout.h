#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QSizeF>
#include <QString>

/// Sizes and breakpoints of the workspace screen, computed from the window width; the views call it as a
/// singleton.
class WorkspaceLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The session panel stands inline from this width on; narrower windows keep it in a drawer.
    static constexpr double kWideBreakpoint = 1120;

    Q_INVOKABLE static bool isWide(double windowWidth);
    /// Width of the inline panel (340 from 1360 on, else 320).
    Q_INVOKABLE static double inlinePanelWidth(double windowWidth);
    Q_INVOKABLE static double outerGap(double windowWidth);
    /// The timeline column's width: at most 980, centred, once the window is that wide.
    Q_INVOKABLE static double timelineColumnWidth(double availableWidth, double windowWidth);
    /// The composer panel's width: the whole width under 720, at most 760 under 980, then at most 820.
    Q_INVOKABLE static double composerWidth(double availableWidth, double windowWidth);
    /// Whether the composer's pills and send button share one row (panels from 700 wide) or wrap.
    Q_INVOKABLE static bool composerControlsInOneRow(double panelWidth);
    /// Text width limit of a bubble.
    Q_INVOKABLE static double bubbleTextWidth(bool isUser, double windowWidth);
    /// Columns of the grid that shows an answer's `imageCount` images (tiles 260 wide, 12 apart) within
    /// `width`: as few rows as fit, then as few columns as fill them (four images stand two by two).
    Q_INVOKABLE static int imageGridColumns(int imageCount, double width);
    /// Width over height of the placeholder's image card for a pending size word.
    Q_INVOKABLE static double placeholderAspectRatio(const QString &size);
    /// Size of a picture in the full-window preview: its proportions kept, as large as fits in 94 % of the
    /// window's width and 84 % of its height (the whole box while the proportions are not known).
    Q_INVOKABLE static QSizeF previewImageSize(QSizeF picture, QSizeF window);
};
