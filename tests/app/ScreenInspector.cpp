/*
 * Judges a Qt Quick window by setting what the item tree says (geometry, colours, fonts, opacity)
 * against the pixels of a grab. The checks walk a root with visit(), which skips hidden branches,
 * and visibleBox() maps items to device pixels, the coordinates in which grabs are read. A grab
 * passed in must therefore show the tree as it stands at the call. texts() and overlaps() read
 * each text through look(), while controls() takes its own grabs. Checks that scroll views or
 * enable controls put them back before they go on to the next item.
 */
#include "ScreenInspector.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Makes one sRGB component (0 to 255) linear for the WCAG luminance: a straight line near black, a
// power curve above. 10 / 255 = 0.0392 still falls on the line, 11 / 255 = 0.0431 on the curve.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// WCAG relative luminance, from 0 for black to 1 for white. The alpha of `c` is ignored, so a
// translucent colour has to be blended with its background first.
double luminance(QColor c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Straight-line distance in RGB, from 0 to about 442 (black to white), ignoring alpha. The pixel
// thresholds 8 and 24 further down are in this unit.
double distance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return std::sqrt(double(dr * dr + dg * dg + db * db));
}

// Cutting the box to the image keeps pixel() inside its valid range; a box wholly outside gives an
// empty list. The row by row order matters: controls() compares two grabs of the same box index by
// index.
QList<QRgb> pixelsIn(const QImage &image, const QRect &box)
{
    QList<QRgb> pixels;
    const QRect area = box & image.rect();
    pixels.reserve(area.width() * area.height());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            pixels.append(image.pixel(x, y));
    return pixels;
}

/// The per-channel median of `pixels`.
QRgb median(QList<QRgb> pixels)
{
    if (pixels.isEmpty())
        return 0;
    const auto middle = [&](auto component) {
        QList<int> values;
        values.reserve(pixels.size());
        for (QRgb p : pixels)
            values.append(component(p));
        // nth_element puts just the middle value in place, which is cheaper than a sort; an even
        // count takes the upper of the two middle values. Each component has its own median, so
        // the resulting colour need not occur in any pixel.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    return qRgb(middle([](QRgb p) { return qRed(p); }), middle([](QRgb p) { return qGreen(p); }),
                middle([](QRgb p) { return qBlue(p); }));
}

// Goes by class name through inherits(), so derived types such as Label and TextField count as
// text as well.
bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit");
}

// Glyph index 0 is a font's "missing glyph" box. The layout tries fallback fonts before it settles
// for that index, so finding it means that none of them has the character.
bool hasGlyphZero(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Wide enough that nothing wraps; the loop then runs once per line that the text itself
        // breaks into.
        line.setLineWidth(1e6);
    }
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0))
            return true;
    return false;
}

// Visits parents before children. When `onItem` returns false the whole subtree is left out, which
// the callers use to stop at faint items and to keep out of a control's inner parts.
void visit(QQuickItem *item, const std::function<bool(QQuickItem *)> &onItem)
{
    if (!item->isVisible() || !onItem(item))
        return;
    for (QQuickItem *child : item->childItems())
        visit(child, onItem);
}

// Check boxes, switches, tab buttons and list delegates derive from the abstract button and so
// count here, whereas controls() sorts the row-like ones out.
bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider");
}

// A label for messages: the object name, else the first 24 characters of the text, else the class
// name, so that it is not empty for an item with neither.
QString nameOf(const QQuickItem *item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    return text.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : text.left(24);
}

/// Scrolls every view around `item` so that as much of it as fits shows; the old positions, to restore.
QList<std::pair<QQuickItem *, QPointF>> scrollIntoView(const QQuickItem *item)
{
    QList<std::pair<QQuickItem *, QPointF>> moved;
    // Goes from the innermost view outwards. The item's box is mapped anew at each step, so an
    // outer view reckons with the place the inner ones have already moved it to.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto *content = view->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QPointF old(view->property("contentX").toReal(), view->property("contentY").toReal());
        moved.append({view, old});
        const QRectF box = item->mapRectToItem(content, item->boundingRect());
        // Moves the position no further than needed. With a span of 100 at position 0, an item
        // from 150 to 180 gives 80. One from 150 to 300 does not fit: the first step gives 200,
        // the second goes back to 150, so its start is what shows.
        const auto axis = [&](qreal position, qreal low, qreal high, qreal span, qreal origin, qreal extent,
                              qreal before, qreal after) {
            if (high > position + span)
                position = high - span;
            if (low < position)
                position = low;
            // Keeps to the range the view can rest in, margins included. The inner max holds the
            // upper limit at or above the lower one when the content is shorter than the view, as
            // std::clamp requires.
            return std::clamp(position, origin - before,
                              std::max(origin - before, origin + extent + after - span));
        };
        view->setProperty(
            "contentY", axis(old.y(), box.top(), box.bottom(), view->height(),
                             view->property("originY").toReal(), view->property("contentHeight").toReal(),
                             view->property("topMargin").toReal(), view->property("bottomMargin").toReal()));
        view->setProperty(
            "contentX", axis(old.x(), box.left(), box.right(), view->width(),
                             view->property("originX").toReal(), view->property("contentWidth").toReal(),
                             view->property("leftMargin").toReal(), view->property("rightMargin").toReal()));
    }
    return moved;
}

} // namespace

// Tests the same three conditions as readable(), but names each one that fails; for a readable
// text nothing follows the colon.
QString TextLook::describe() const
{
    QStringList faults;
    if (!drawn)
        faults << QStringLiteral("not drawn (hidden or covered)");
    if (contrast < required)
        faults << QStringLiteral("contrast %1 < %2").arg(contrast, 0, 'f', 2).arg(required);
    if (!missingGlyphs.isEmpty())
        faults << QStringLiteral("no glyph for \"%1\"").arg(missingGlyphs);
    return QStringLiteral("\"%1\" at (%2,%3 %4×%5): %6")
        .arg(text.left(40))
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height())
        .arg(faults.join(QStringLiteral(", ")));
}

// The WCAG contrast ratio, the same in either order: 1 for equal luminance, (1 + 0.05) / (0 +
// 0.05) = 21 for black and white. The added 0.05 also keeps the divisor above zero.
double ScreenInspector::contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lays out the whole text first, since most texts lack nothing, and goes through single characters
// only when that finds a missing glyph.
QString ScreenInspector::missingGlyphs(const QString &text, const QFont &font)
{
    if (!hasGlyphZero(text, font))
        return {};
    QString missing;
    // UCS-4 keeps a character outside the basic plane in one piece, where QChar would give two
    // surrogate halves.
    for (const uint code : text.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        const auto category = QChar::category(code);
        // Spaces, control and format characters and combining marks need no glyph of their own to
        // be seen, so laying them out alone would report them wrongly.
        if (QChar::isSpace(code) || category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Mark_NonSpacing)
            continue;
        if (!missing.contains(character) && hasGlyphZero(character, font))
            missing += character;
    }
    return missing;
}

// An item's opacity property holds its own value alone, while the scene multiplies it by that of
// its ancestors: 0.5 inside 0.5 shows at 0.25.
double ScreenInspector::effectiveOpacity(const QQuickItem *item)
{
    double opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

/// Where an item draws: a text's box inside its padding, anything else its bounding rectangle.
QRectF ScreenInspector::drawingRect(const QQuickItem *item)
{
    if (!isText(item))
        return item->boundingRect();
    const auto padding = [&](const char *name) { return item->property(name).toReal(); };
    const QRectF inner(padding("leftPadding"), padding("topPadding"),
                       item->width() - padding("leftPadding") - padding("rightPadding"),
                       item->height() - padding("topPadding") - padding("bottomPadding"));
    // Padding that uses up the whole item leaves no inner box; the bounding rectangle stands in
    // for it.
    return inner.isEmpty() ? item->boundingRect() : inner;
}

// Starts from the drawing rectangle in scene coordinates and cuts it by each clipping ancestor and
// the window. An item wholly cut away yields an empty box, which callers test for.
QRect ScreenInspector::visibleBox(const QQuickItem *item) const
{
    QRectF box = item->mapRectToScene(drawingRect(item));
    for (const QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (ancestor->clip())
            box &= ancestor->mapRectToScene(ancestor->boundingRect());
    box &= QRectF(QPointF(0, 0), m_window.size());
    const qreal ratio = m_window.effectiveDevicePixelRatio();
    // Grabs are in device pixels, hence the ratio. Rounding goes outwards, so 10.5 to 20.2 becomes
    // 10 to 21 and the box can be up to a pixel larger on a side than the exact one.
    return QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect();
}

// Estimates the background from the grab, computes the colour the text should have on it, then
// checks that enough pixels really have moved towards that colour. Text and font come from the
// item's properties.
TextLook ScreenInspector::look(QQuickItem *item, const QImage &grab) const
{
    TextLook look;
    look.item = item;
    look.text = item->property("text").toString();
    look.box = visibleBox(item);
    const QFont font = item->property("font").value<QFont>();
    look.missingGlyphs = missingGlyphs(look.text, font);

    QColor colour = item->property("color").value<QColor>();
    // The colour's own alpha and the opacity of the item chain act together. They are kept apart
    // from `colour`, which becomes opaque so that pixels are compared with the pure text colour.
    const double alpha = colour.alphaF() * effectiveOpacity(item);
    colour.setAlpha(255);
    const QRgb text = colour.rgb();

    // What is behind the text: the pixels furthest from its colour (glyphs cover well under half a box).
    QList<QRgb> pixels = pixelsIn(grab, look.box);
    // With nothing on screen `drawn` stays false, so the result counts as not readable whatever
    // its contrast.
    if (pixels.isEmpty())
        return look;
    std::sort(pixels.begin(), pixels.end(),
              [&](QRgb a, QRgb b) { return distance(a, text) > distance(b, text); });
    // Takes the two fifths of the pixels least like the text, at least one, so 400 of 1000. Their
    // median keeps a few stray pixels, such as a border, from setting the background.
    const QRgb behind = median(pixels.mid(0, std::max<qsizetype>(1, pixels.size() * 2 / 5)));
    // What a pixel fully covered by a glyph should look like: black text at half opacity on white
    // is mid grey, and it is that grey whose contrast counts.
    const QColor shown =
        QColor::fromRgbF(float(alpha * colour.redF() + (1 - alpha) * qRed(behind) / 255.0),
                         float(alpha * colour.greenF() + (1 - alpha) * qGreen(behind) / 255.0),
                         float(alpha * colour.blueF() + (1 - alpha) * qBlue(behind) / 255.0));
    look.contrast = contrast(shown, QColor(behind));

    // Drawn: enough pixels moved at least half way from the background towards the text's colour.
    const double dr = shown.red() - qRed(behind), dg = shown.green() - qGreen(behind),
                 db = shown.blue() - qBlue(behind);
    const double span = dr * dr + dg * dg + db * db;
    // `span` is a squared length, so 36 means a distance of 6. Closer colours cannot be told apart
    // reliably, and the text stays "not drawn"; the test also keeps the division below from a zero
    // divisor.
    if (span >= 36) {
        // Half a percent of the box, but no fewer than three pixels: a box of 2000 pixels needs
        // 10.
        const qsizetype needed = std::max<qsizetype>(3, pixels.size() / 200);
        qsizetype towards = 0;
        for (QRgb p : std::as_const(pixels)) {
            // Projects the pixel on the line from background (0) to text colour (1). For black on
            // white, a grey of 100 gives 155 / 255 = 0.61 and counts, a grey of 200 gives 0.22 and
            // does not.
            const double t = ((qRed(p) - qRed(behind)) * dr + (qGreen(p) - qGreen(behind)) * dg +
                              (qBlue(p) - qBlue(behind)) * db) /
                             span;
            if (t >= 0.5)
                ++towards;
        }
        look.drawn = towards >= needed;
    }

    const QFontInfo info(font);
    // Uses the size and weight of the font actually found, not the one asked for. pixelSize() is a
    // whole number, so bold text is large from 19 pixels on.
    const bool large = info.pixelSize() >= 24 || (info.pixelSize() >= 18.5 && info.weight() >= QFont::Bold);
    // The WCAG minimums for large and normal text; a disabled item has none, and 0 is met by any
    // contrast.
    look.required = !item->isEnabled() ? 0 : large ? 3.0 : 4.5;
    return look;
}

QList<TextLook> ScreenInspector::texts(QQuickItem *root, const QImage &grab) const
{
    QList<TextLook> looks;
    visit(root, [&](QQuickItem *item) {
        // Opacity multiplies down the tree, so nothing below a nearly invisible item can be more
        // visible, and the whole branch is skipped.
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (!isText(item) || item->property("text").toString().trimmed().isEmpty())
            return true;
        // Texts scrolled (mostly) out of their view are not on screen; they are read where they show.
        const QRectF whole = item->mapRectToScene(drawingRect(item));
        const QRect box = visibleBox(item);
        const qreal ratio = m_window.effectiveDevicePixelRatio();
        // `whole` is in scene units and `box` in device pixels, hence the squared ratio. At ratio
        // 1 a text of 100×20 is read once 1200 of its 2000 pixels show, that is 12 of its 20 rows.
        if (box.isEmpty() ||
            box.width() * box.height() < 0.6 * whole.width() * whole.height() * ratio * ratio)
            return true;
        looks.append(look(item, grab));
        return true;
    });
    return looks;
}

// Compares the body with the median colour of a ring up to four pixels wide around it. A pixel
// stands out from a distance of 8, and the body shows when enough of them do, over its area or
// along its edge.
bool ScreenInspector::bodyShows(const QQuickItem *body, const QImage &grab) const
{
    const QRect box = visibleBox(body);
    if (box.isEmpty())
        return false;
    const QRect around = box.adjusted(-4, -4, 4, 4) & grab.rect();
    QList<QRgb> ring;
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (!box.contains(x, y))
                ring.append(grab.pixel(x, y));
    const QRgb surroundings = median(ring);
    const auto standsOut = [&](const QList<QRgb> &pixels) {
        return std::count_if(pixels.begin(), pixels.end(),
                             [&](QRgb p) { return distance(p, surroundings) >= 8; });
    };
    // A filled body, or an outline: a band just inside the edge.
    const QList<QRgb> inside = pixelsIn(grab, box);
    if (standsOut(inside) >= inside.size() * 3 / 10)
        return true;
    QList<QRgb> band;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (!box.adjusted(2, 2, -2, -2).contains(x, y) && grab.rect().contains(x, y))
                band.append(grab.pixel(x, y));
    // Catches outlined bodies that the area test misses. In a 40×20 box a one-pixel outline has
    // 116 pixels, too few for the 240 the area needs, but enough for the 89 of the 224 in this
    // two-pixel band.
    return standsOut(band) >= band.size() * 4 / 10;
}

// Collects the controls first and examines them afterwards, so that the tree is not changed while
// it is being walked.
QList<ControlLook> ScreenInspector::controls(QQuickItem *root)
{
    QList<QQuickItem *> found;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider");
        const bool row = item->inherits("QQuickItemDelegate") || item->inherits("QQuickMenuItem") ||
                         item->inherits("QQuickTabButton");
        if (control && !row && !visibleBox(item).isEmpty())
            found.append(item);
        // Does not descend into a control, rows included, so buttons nested in a delegate are not
        // listed.
        return !control;
    });

    // One grab serves as the reference for all controls, which holds because each one is set back
    // to disabled before the next is looked at.
    const QImage before = m_window.grabWindow();
    QList<ControlLook> looks;
    for (QQuickItem *item : std::as_const(found)) {
        ControlLook look;
        look.item = item;
        look.name = item->objectName().isEmpty() ? item->property("text").toString() : item->objectName();
        look.box = visibleBox(item);
        // The part that must show: a switch's or check box's indicator, a slider's handle, a raised
        // button's body. Flat buttons are text alone, which the text reading covers.
        QQuickItem *body = nullptr;
        if (item->inherits("QQuickSwitch") || item->inherits("QQuickCheckBox"))
            body = item->property("indicator").value<QQuickItem *>();
        else if (item->inherits("QQuickSlider"))
            body = item->property("handle").value<QQuickItem *>();
        else if (item->inherits("QQuickButton") && !item->property("flat").toBool())
            body = item->property("background").value<QQuickItem *>();
        // A control without such a body keeps the default, true, and so is not reported for it.
        if (body && body->isVisible())
            look.bodyShows = bodyShows(body, before);

        // A control shown disabled must look different from its enabled self (whose ancestors let it act).
        if (!item->isEnabled() && item->parentItem() && item->parentItem()->isEnabled()) {
            // isEnabled() includes the ancestors, so this changes the look only because the parent
            // was found enabled above.
            item->setEnabled(true);
            const QImage flipped = m_window.grabWindow();
            item->setEnabled(false);
            const QList<QRgb> a = pixelsIn(before, look.box), b = pixelsIn(flipped, look.box);
            qsizetype changed = 0;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (distance(a[i], b[i]) >= 24)
                    ++changed;
            // A fiftieth of the box, at least four pixels, must change clearly: 64 pixels for a
            // control of 100×32.
            look.statesDiffer = changed >= std::max<qsizetype>(4, a.size() / 50);
        }
        looks.append(look);
    }
    return looks;
}

QStringList ScreenInspector::unreachableControls(QQuickItem *root) const
{
    QList<QQuickItem *> found;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (isControl(item) && item->width() > 0 && item->height() > 0)
            found.append(item);
        return !isControl(item);
    });
    QStringList cut;
    const qreal ratio = m_window.effectiveDevicePixelRatio();
    for (const QQuickItem *item : std::as_const(found)) {
        // Scrolls for each control separately, since views may have to stand differently for each.
        // The boxes below must be taken after this call, as both depend on the scroll positions.
        const auto moved = scrollIntoView(item);
        const QRectF whole = item->mapRectToScene(item->boundingRect());
        const QRect shown = visibleBox(item);
        // A pixel of rounding on either side is not a cut.
        if (shown.width() < (whole.width() - 2) * ratio || shown.height() < (whole.height() - 2) * ratio)
            cut << QStringLiteral("control \"%1\" cannot be brought wholly on screen (%2×%3 of %4×%5 show)")
                       .arg(nameOf(item))
                       .arg(shown.width())
                       .arg(shown.height())
                       .arg(whole.width())
                       .arg(whole.height());
        // Puts the views back before the next control is measured, and leaves the scene as the
        // caller had it.
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            it->first->setProperty("contentX", it->second.x());
            it->first->setProperty("contentY", it->second.y());
        }
    }
    return cut;
}

QStringList ScreenInspector::hiddenScrollBars(QQuickItem *root) const
{
    QStringList hidden;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (!item->inherits("QQuickFlickable") || !item->property("interactive").toBool())
            return true;
        const qreal length = item->property("contentHeight").toReal() + item->property("topMargin").toReal() +
                             item->property("bottomMargin").toReal();
        // A pixel of slack, so that a rounded content height does not count as scrolling. Only the
        // vertical direction is compared.
        if (length <= item->height() + 1)
            return true;
        // A vertical bar beside the view, its own or its scroll view's, whose handle shows now.
        bool shows = false;
        // A bar can be a child of the view or sit beside it under the same parent, as in a scroll
        // view, so the search begins one level up.
        const QQuickItem *holder = item->parentItem() ? item->parentItem() : item;
        visit(const_cast<QQuickItem *>(holder), [&](QQuickItem *bar) {
            if (bar->inherits("QQuickScrollBar") && bar->property("orientation").toInt() == Qt::Vertical) {
                const auto *handle = bar->property("contentItem").value<QQuickItem *>();
                // The handle has to be noticeable, not merely present: a bar that has faded below
                // 0.3 opacity or lies outside the visible area does not count.
                shows = shows || (handle && handle->isVisible() && effectiveOpacity(handle) >= 0.3 &&
                                  !visibleBox(handle).isEmpty());
                return false;
            }
            // Enters the holder and the view itself but no other scrolling view, whose bar would
            // say nothing about this one.
            return bar == holder || bar == item || !bar->inherits("QQuickFlickable");
        });
        if (!shows)
            hidden << QStringLiteral("view %1 scrolls (%2 of %3 px show) without a visible scroll bar")
                          .arg(nameOf(item))
                          .arg(item->height())
                          .arg(length);
        return true;
    });
    return hidden;
}

// Narrows a plain text to its laid-out size, placed by its alignment, then cuts it as visibleBox()
// does. Other items, text inputs included, keep their whole drawing rectangle.
QRect ScreenInspector::inkBox(const QQuickItem *item) const
{
    QRectF box = drawingRect(item);
    if (item->inherits("QQuickText")) {
        // The laid-out size can exceed the box, so it is capped there.
        const QSizeF ink(std::min(box.width(), item->property("contentWidth").toReal()),
                         std::min(box.height(), item->property("contentHeight").toReal()));
        const int horizontal = item->property("effectiveHorizontalAlignment").toInt();
        const int vertical = item->property("verticalAlignment").toInt();
        // In a box 200 wide, 60 of centred text starts at 100 - 30 = 70. The effective alignment
        // is read because mirrored layouts swap left and right.
        const qreal x = horizontal & Qt::AlignRight     ? box.right() - ink.width()
                        : horizontal & Qt::AlignHCenter ? box.center().x() - ink.width() / 2
                                                        : box.left();
        const qreal y = vertical & Qt::AlignBottom    ? box.bottom() - ink.height()
                        : vertical & Qt::AlignVCenter ? box.center().y() - ink.height() / 2
                                                      : box.top();
        box = QRectF(QPointF(x, y), ink);
    }
    QRectF scene = item->mapRectToScene(box);
    for (const QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (ancestor->clip())
            scene &= ancestor->mapRectToScene(ancestor->boundingRect());
    scene &= QRectF(QPointF(0, 0), m_window.size());
    const qreal ratio = m_window.effectiveDevicePixelRatio();
    return QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
}

QStringList ScreenInspector::overlaps(QQuickItem *root, const QImage &grab, const QQuickItem *covering) const
{
    const QRect hidden = covering ? visibleBox(covering) : QRect();
    // Whatever touches the covering part's box counts as hidden, except the items inside it, which
    // are drawn with it.
    const auto beneath = [&](const QQuickItem *item, const QRect &box) {
        return covering && box.intersects(hidden) && !covering->isAncestorOf(item);
    };
    struct Shape
    {
        const QQuickItem *item;
        QRect box;
        bool text;
    };
    QList<Shape> shapes;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (isControl(item) && !visibleBox(item).isEmpty() && !beneath(item, visibleBox(item)))
            shapes.append({item, visibleBox(item), false});
        if (isText(item) && !item->property("text").toString().trimmed().isEmpty() &&
            !beneath(item, visibleBox(item))) {
            // Reads the pixels as well, because a text can be visible to the item tree and yet be
            // painted over by another item.
            const TextLook seen = look(item, grab);
            if (seen.drawn)
                shapes.append({item, inkBox(item), true});
        }
        return true;
    });
    // A button's label lies within the button by design, so items on one parent chain are not
    // compared.
    const auto related = [](const QQuickItem *a, const QQuickItem *b) {
        return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
    };
    QStringList found;
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (!shapes[i].text)
            continue;
        for (qsizetype j = 0; j < shapes.size(); ++j) {
            // The outer loop takes texts only, and a pair of texts is looked at once, from the one
            // found first. Two controls are never compared with each other.
            if (i == j || (shapes[j].text && j < i) || related(shapes[i].item, shapes[j].item))
                continue;
            // Two pixels of antialiasing on each side, and a line's leading, are not an overlap.
            const QRect common = shapes[i].box.adjusted(2, 2, -2, -2) & shapes[j].box.adjusted(2, 2, -2, -2);
            // Both boxes have lost two pixels on each side, so boxes that share 8 pixels have 4
            // left and pass, while 9 leave 5 and are reported if the other direction overlaps as
            // much.
            if (common.width() < 5 || common.height() < 5)
                continue;
            found << QStringLiteral("text \"%1\" lies over %2 \"%3\" at (%4,%5 %6×%7)")
                         .arg(shapes[i].item->property("text").toString().left(24),
                              shapes[j].text ? QStringLiteral("text") : QStringLiteral("control"),
                              shapes[j].text ? shapes[j].item->property("text").toString().left(24)
                                             : nameOf(shapes[j].item))
                         .arg(common.x())
                         .arg(common.y())
                         .arg(common.width())
                         .arg(common.height());
        }
    }
    return found;
}

QStringList ScreenInspector::undimmed(QQuickItem *root, const QImage &before, const QImage &after,
                                      const QRect &dialog) const
{
    // Mean luminance over the box, so light and dark pixels of a control weigh in together.
    const auto brightness = [](const QImage &image, const QRect &box) {
        double sum = 0;
        const QList<QRgb> pixels = pixelsIn(image, box);
        for (QRgb p : pixels)
            sum += luminance(QColor(p));
        return pixels.isEmpty() ? 0.0 : sum / pixels.size();
    };
    QStringList bright;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (!isControl(item))
            return true;
        const QRect box = visibleBox(item);
        // A control that touches the dialog's box is left out, since the dialog's own pixels would
        // be measured there instead of the dimmed control.
        if (!box.isEmpty() && !box.intersects(dialog)) {
            const double was = brightness(before, box), is = brightness(after, box);
            // At least 15 percent of the brightness must go: from 0.60 down to 0.51 or less. A
            // wholly black control cannot get darker and is not reported.
            if (is > was * 0.85)
                bright << QStringLiteral("control \"%1\" is not dimmed by the dialog over it (%2 → %3)")
                              .arg(nameOf(item))
                              .arg(was, 0, 'f', 3)
                              .arg(is, 0, 'f', 3);
        }
        return false;
    });
    return bright;
}
