#include "ScreenInspector.h"

#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QColor c)
{
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double distance(QRgb a, QRgb b)
{
    const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
    return std::sqrt(double(dr * dr + dg * dg + db * db));
}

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
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    return qRgb(middle([](QRgb p) { return qRed(p); }), middle([](QRgb p) { return qGreen(p); }),
                middle([](QRgb p) { return qBlue(p); }));
}

bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit");
}

bool hasGlyphZero(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(1e6);
    }
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0))
            return true;
    return false;
}

void visit(QQuickItem *item, const std::function<bool(QQuickItem *)> &onItem)
{
    if (!item->isVisible() || !onItem(item))
        return;
    for (QQuickItem *child : item->childItems())
        visit(child, onItem);
}

} // namespace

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

double ScreenInspector::contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString ScreenInspector::missingGlyphs(const QString &text, const QFont &font)
{
    if (!hasGlyphZero(text, font))
        return {};
    QString missing;
    for (const uint code : text.toUcs4()) {
        const QString character = QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        const auto category = QChar::category(code);
        if (QChar::isSpace(code) || category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Mark_NonSpacing)
            continue;
        if (!missing.contains(character) && hasGlyphZero(character, font))
            missing += character;
    }
    return missing;
}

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
    return inner.isEmpty() ? item->boundingRect() : inner;
}

QRect ScreenInspector::visibleBox(const QQuickItem *item) const
{
    QRectF box = item->mapRectToScene(drawingRect(item));
    for (const QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem())
        if (ancestor->clip())
            box &= ancestor->mapRectToScene(ancestor->boundingRect());
    box &= QRectF(QPointF(0, 0), m_window.size());
    const qreal ratio = m_window.effectiveDevicePixelRatio();
    return QRectF(box.topLeft() * ratio, box.size() * ratio).toAlignedRect();
}

TextLook ScreenInspector::look(QQuickItem *item, const QImage &grab) const
{
    TextLook look;
    look.item = item;
    look.text = item->property("text").toString();
    look.box = visibleBox(item);
    const QFont font = item->property("font").value<QFont>();
    look.missingGlyphs = missingGlyphs(look.text, font);

    QColor colour = item->property("color").value<QColor>();
    const double alpha = colour.alphaF() * effectiveOpacity(item);
    colour.setAlpha(255);
    const QRgb text = colour.rgb();

    // What is behind the text: the pixels furthest from its colour (glyphs cover well under half a box).
    QList<QRgb> pixels = pixelsIn(grab, look.box);
    if (pixels.isEmpty())
        return look;
    std::sort(pixels.begin(), pixels.end(),
              [&](QRgb a, QRgb b) { return distance(a, text) > distance(b, text); });
    const QRgb behind = median(pixels.mid(0, std::max<qsizetype>(1, pixels.size() * 2 / 5)));
    const QColor shown =
        QColor::fromRgbF(float(alpha * colour.redF() + (1 - alpha) * qRed(behind) / 255.0),
                         float(alpha * colour.greenF() + (1 - alpha) * qGreen(behind) / 255.0),
                         float(alpha * colour.blueF() + (1 - alpha) * qBlue(behind) / 255.0));
    look.contrast = contrast(shown, QColor(behind));

    // Drawn: enough pixels moved at least half way from the background towards the text's colour.
    const double dr = shown.red() - qRed(behind), dg = shown.green() - qGreen(behind),
                 db = shown.blue() - qBlue(behind);
    const double span = dr * dr + dg * dg + db * db;
    if (span >= 36) {
        const qsizetype needed = std::max<qsizetype>(3, pixels.size() / 200);
        qsizetype towards = 0;
        for (QRgb p : std::as_const(pixels)) {
            const double t = ((qRed(p) - qRed(behind)) * dr + (qGreen(p) - qGreen(behind)) * dg +
                              (qBlue(p) - qBlue(behind)) * db) /
                             span;
            if (t >= 0.5)
                ++towards;
        }
        look.drawn = towards >= needed;
    }

    const QFontInfo info(font);
    const bool large = info.pixelSize() >= 24 || (info.pixelSize() >= 18.5 && info.weight() >= QFont::Bold);
    look.required = !item->isEnabled() ? 0 : large ? 3.0 : 4.5;
    return look;
}

QList<TextLook> ScreenInspector::texts(QQuickItem *root, const QImage &grab) const
{
    QList<TextLook> looks;
    visit(root, [&](QQuickItem *item) {
        if (effectiveOpacity(item) < 0.05)
            return false;
        if (!isText(item) || item->property("text").toString().trimmed().isEmpty())
            return true;
        // Texts scrolled (mostly) out of their view are not on screen; they are read where they show.
        const QRectF whole = item->mapRectToScene(drawingRect(item));
        const QRect box = visibleBox(item);
        const qreal ratio = m_window.effectiveDevicePixelRatio();
        if (box.isEmpty() ||
            box.width() * box.height() < 0.6 * whole.width() * whole.height() * ratio * ratio)
            return true;
        looks.append(look(item, grab));
        return true;
    });
    return looks;
}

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
    return standsOut(band) >= band.size() * 4 / 10;
}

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
        return !control;
    });

    const QImage before = m_window.grabWindow();
    QList<ControlLook> looks;
    for (QQuickItem *item : std::as_const(found)) {
        ControlLook look;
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
        if (body && body->isVisible())
            look.bodyShows = bodyShows(body, before);

        // A control shown disabled must look different from its enabled self (whose ancestors let it act).
        if (!item->isEnabled() && item->parentItem() && item->parentItem()->isEnabled()) {
            item->setEnabled(true);
            const QImage flipped = m_window.grabWindow();
            item->setEnabled(false);
            const QList<QRgb> a = pixelsIn(before, look.box), b = pixelsIn(flipped, look.box);
            qsizetype changed = 0;
            for (qsizetype i = 0; i < a.size(); ++i)
                if (distance(a[i], b[i]) >= 24)
                    ++changed;
            look.statesDiffer = changed >= std::max<qsizetype>(4, a.size() / 50);
        }
        looks.append(look);
    }
    return looks;
}
