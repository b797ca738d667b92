#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>
#include <QStringList>

/// What one visible text looks like on the grabbed window.
struct TextLook
{
    const QQuickItem *item = nullptr;
    QString text;
    QRect box;           ///< in window pixels, cut to what is on screen
    double contrast = 0; ///< text colour (with its opacity) against the pixels behind it
    double required = 0; ///< 4.5, or 3 for large text; 0 when the text needs none (a disabled control's)
    bool drawn = false;  ///< some of its pixels stand out from what is behind it
    QString missingGlyphs;

    bool readable() const { return drawn && contrast >= required && missingGlyphs.isEmpty(); }
    QString describe() const;
};

/// One control: whether its body shows against its surroundings, and whether enabled and disabled differ.
struct ControlLook
{
    const QQuickItem *item = nullptr;
    QString name;
    QRect box;
    bool bodyShows = true;
    bool statesDiffer = true;
};

/// Reads what a person sees of the items under one root on a window grab: text contrast against the grabbed
/// pixels, glyphs missing from the fonts that draw them, controls that do not show or do not change.
class ScreenInspector
{
public:
    explicit ScreenInspector(QQuickWindow &window) : m_window(window) {}

    /// Every visible text under `root` (popups are roots of their own), read on `grab`.
    QList<TextLook> texts(QQuickItem *root, const QImage &grab) const;
    /// Every visible button, switch and slider under `root`; a disabled one is enabled for a moment to
    /// compare.
    QList<ControlLook> controls(QQuickItem *root);

    /// Controls under `root` that cannot be brought wholly on screen: cut by the window's edge or by a
    /// clipping view even with every view around them scrolled to show them.
    QStringList unreachableControls(QQuickItem *root) const;
    /// Scrolling views under `root` whose content is longer than the view but that show no scroll bar.
    QStringList hiddenScrollBars(QQuickItem *root) const;
    /// Texts that lie over other texts or over controls they are not part of; `grab` tells what is drawn.
    /// What lies beneath `covering` (a floating part over a scrolling view) is hidden by it and not counted.
    QStringList overlaps(QQuickItem *root, const QImage &grab, const QQuickItem *covering = nullptr) const;
    /// Controls under `root` that a modal dialog's scrim leaves as bright as they were: `before` and `after`
    /// are grabs without and with the dialog, whose own box is `dialog`.
    QStringList undimmed(QQuickItem *root, const QImage &before, const QImage &after,
                         const QRect &dialog) const;
    /// Where the glyphs of a text item lie, in window pixels: its laid-out lines inside its box.
    QRect inkBox(const QQuickItem *item) const;

    static double contrast(QColor a, QColor b);
    /// The characters of `text` that no font available for `font` can draw.
    static QString missingGlyphs(const QString &text, const QFont &font);
    /// How much of the item is on screen: its box in window pixels cut by clipping ancestors and the window.
    QRect visibleBox(const QQuickItem *item) const;
    static double effectiveOpacity(const QQuickItem *item);
    static QRectF drawingRect(const QQuickItem *item);

private:
    TextLook look(QQuickItem *item, const QImage &grab) const;
    bool bodyShows(const QQuickItem *body, const QImage &grab) const;

    QQuickWindow &m_window;
};
