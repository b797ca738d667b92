/*
 * Paints the intro's decoration as painted Qt Quick items made of gradients, lines and one
 * headline. Where paint() forwards to a draw(), that draw() works from its arguments alone and
 * reads no item state. The animated items take a single value from which their movement is
 * computed; a change made while an item is hidden is held back until it shows again. Soft layers
 * can render into a texture a quarter as wide and high as the item, which has to be set again when
 * the item's size changes.
 */
#include "IntroPainters.h"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

const QColor kCyan(0x22, 0xD3, 0xEE);
const QColor kSky(0x38, 0xBD, 0xF8);
const QColor kTeal(0x2D, 0xD4, 0xBF);
// The grid line colour below is computed from this one at start-up, so this definition has to stay
// above it.
const QColor kPaleBlue(0xBA, 0xE6, 0xFD);
const QColor kNavy(0x02, 0x06, 0x17);

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

/// The backdrop's grid lines, level and slanted: pale blue at 7 %.
const QColor kGridLine = withAlpha(kPaleBlue, 0.07);

// Fills the whole area, not just the circle: beyond the radius the gradient continues its last
// stop, which is fully transparent.
void radialGlow(QPainter *painter, QSizeF size, QPointF centre, double radius, const QColor &colour,
                double alpha)
{
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, withAlpha(colour, alpha));
    glow.setColorAt(1, withAlpha(colour, 0));
    painter->fillRect(QRectF(QPointF(), size), glow);
}

} // namespace

IntroAnimatedPainter::IntroAnimatedPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void IntroAnimatedPainter::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
    // A hidden item only notes that its picture is out of date. Ten changes while hidden cost one
    // repaint, made by itemChange() when the item shows.
    if (isVisible())
        update();
    else
        m_stale = true;
}

void IntroAnimatedPainter::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickPaintedItem::itemChange(change, data);
    // The flag is cleared before the repaint is asked for, so showing the item again without a new
    // value repaints nothing here.
    if (change == ItemVisibleHasChanged && data.boolValue && m_stale) {
        m_stale = false;
        update();
    }
}

void keepCoarseTexture(QQuickPaintedItem *item, QSizeF size)
{
    constexpr double kCoarseness = 4;
    // Painting still uses item coordinates, since Qt scales the painter to the texture. An item of
    // 1920 by 1080 gets 480 by 270, a sixteenth of the pixels; rounding up keeps a very small item
    // from ending with an empty texture.
    item->setTextureSize(
        QSize(int(std::ceil(size.width() / kCoarseness)), int(std::ceil(size.height() / kCoarseness))));
}

IntroBackdropPart::IntroBackdropPart(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void IntroBackdropPart::setPart(Part part)
{
    if (part == m_part)
        return;
    m_part = part;
    // Both branches set a size, because the previous part may have left the other kind behind.
    if (coarse())
        keepCoarseTexture(this, size());
    else
        setTextureSize(QSize(int(std::ceil(width())), int(std::ceil(height()))));
    Q_EMIT partChanged();
    update();
}

void IntroBackdropPart::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A texture size set explicitly does not follow the item, so a coarse part works it out again
    // from the new geometry.
    if (coarse())
        keepCoarseTexture(this, newGeometry.size());
}

void IntroBackdropPart::paint(QPainter *painter)
{
    draw(painter, size(), m_part);
}

void IntroBackdropPart::draw(QPainter *painter, QSizeF size, Part part)
{
    switch (part) {
    case Part::Glows: {
        // Positions follow each side, but radii follow the shorter one, so the glows stay round.
        // At 1600 by 900 the first is centred at (1248, 198) with radius 378, the second at (288,
        // 738) with radius 414.
        const double w = size.width(), h = size.height(), shorter = std::min(w, h);
        radialGlow(painter, size, {0.78 * w, 0.22 * h}, 0.42 * shorter, kSky, 0.30);
        radialGlow(painter, size, {0.18 * w, 0.82 * h}, 0.46 * shorter, kTeal, 0.14);
        return;
    }
    case Part::Lines: {
        const double w = size.width(), h = size.height(), shorter = std::min(w, h);
        painter->setPen(QPen(kGridLine, 1));
        // The bound runs one spacing past the bottom: a height of 100 gives lines at 0, 42, 84 and
        // 126, the last outside the area.
        for (double y = 0; y < h + 42; y += 42)
            painter->drawLine(QPointF(0, y), QPointF(w, y));

        painter->setPen(QPen(withAlpha(kCyan, 0.10), 1));
        painter->setBrush(Qt::NoBrush);
        const QPointF centre(0.72 * w, 0.46 * h);
        for (int i = 0; i < 4; ++i) {
            // The radii are 0.18, 0.29, 0.40 and 0.51 of the shorter side. In a landscape area the
            // largest exceeds the centre's distance from the top, 0.46 of the height, so its top
            // is cut off.
            const double r = shorter * (0.18 + 0.11 * i);
            painter->drawEllipse(centre, r, r);
        }
        return;
    }
    case Part::SlantedLines: {
        // The lines repeat every 42: one is drawn into a strip of that width, which then fills the area as a
        // pattern, lines leaning in from beyond the right edge included. Drawn one by one, the lines took
        // some 2 ms each.
        constexpr int kSpacing = 42;
        constexpr double kLean = 30;
        constexpr double kStripLeft = 6; // the strip's line stays clear of its edges
        // The strip is as tall as the area, so the pattern repeats sideways only and each line
        // runs unbroken from top to bottom.
        QImage strip(kSpacing, int(std::ceil(size.height())), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before anything is drawn over
        // it.
        strip.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the strip becomes a brush. The line runs
            // from x = 36 at the top to x = 6 at the bottom, 6 clear of either edge.
            QPainter line(&strip);
            line.setRenderHint(QPainter::Antialiasing);
            line.setPen(QPen(kGridLine, 1));
            line.drawLine(QPointF(kStripLeft + kLean, 0), QPointF(kStripLeft, size.height()));
        }
        // The strip's line starts at the top at kStripLeft + kLean; the area's lines at multiples of 42.
        painter->setBrushOrigin(QPointF(kSpacing - kStripLeft - kLean, 0));
        // With the origin at 42 - 6 - 30 = 6, the strip's line starts at 6 + 36 = 42 at the top
        // and ends at 12 at the bottom; the repeats lie 42 apart on both sides.
        painter->fillRect(QRectF(QPointF(), size), QBrush(strip));
        return;
    }
    case Part::ScanBand: {
        // Both ends fade to nothing, so the band shows no hard edge. The peak is off centre: at a
        // width of 1000 it is brightest at 600.
        QLinearGradient band(0, 0, size.width(), 0);
        band.setColorAt(0, withAlpha(kPaleBlue, 0));
        band.setColorAt(0.4, withAlpha(kPaleBlue, 0.12));
        band.setColorAt(0.6, withAlpha(kCyan, 0.22));
        band.setColorAt(1, withAlpha(kCyan, 0));
        painter->fillRect(QRectF(QPointF(), size), band);
        return;
    }
    case Part::Vignette: {
        const double w = size.width(), h = size.height();
        // Past the radius the last stop continues, so the corners and the longer side's ends are
        // evenly dark. At 1600 by 900 the centre is clear out to 202.5, and everything beyond 450
        // is navy at 62 %.
        QRadialGradient vignette(QPointF(w / 2, h / 2), std::min(w, h) / 2);
        vignette.setColorAt(0, withAlpha(kNavy, 0));
        vignette.setColorAt(0.45, withAlpha(kNavy, 0));
        vignette.setColorAt(0.78, withAlpha(kNavy, 0.18));
        vignette.setColorAt(1, withAlpha(kNavy, 0.62));
        painter->fillRect(QRectF(QPointF(), size), vignette);
        return;
    }
    }
}

void IntroRingPainter::paint(QPainter *painter)
{
    draw(painter, size(), value());
}

void IntroRingPainter::draw(QPainter *painter, QSizeF size, double a)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // Every radius below is a share of the width; the height only places the centre. The marks
    // reach 0.49 of the width, so an item much lower than it is wide cuts them off.
    const double w = size.width();
    const QPointF centre(w / 2, size.height() / 2);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(withAlpha(kPaleBlue, 0.10), 1.2));
    for (double factor : {0.22, 0.32, 0.42})
        painter->drawEllipse(centre, factor * w, factor * w);

    painter->setPen(QPen(withAlpha(kCyan, 0.22), 1.3));
    for (int i = 0; i < 24; ++i) {
        // The marks stand 15 degrees apart. As the value goes from 0 to 1 they turn by 0.35 of a
        // half circle, 63 degrees, clockwise because y points down.
        const double theta = 2 * pi * i / 24 + 0.35 * pi * a;
        const QPointF direction(std::cos(theta), std::sin(theta));
        painter->drawLine(centre + 0.45 * w * direction, centre + 0.49 * w * direction);
    }

    // QConicalGradient runs counter-clockwise from its angle; the stops are laid out for a clockwise turn.
    QConicalGradient sweep(centre, -360 * a);
    // Counter-clockwise from the start angle, the colour rises from clear to its peak at 0.38,
    // then fades out by 0.58; the rest stays clear. A value of 0.25 puts the start at -90 degrees,
    // a quarter turn clockwise, and a value of 1 completes the turn.
    sweep.setColorAt(0, withAlpha(kCyan, 0));
    sweep.setColorAt(1 - 0.62, withAlpha(kCyan, 0.95));
    sweep.setColorAt(1 - 0.42, withAlpha(kCyan, 0));
    sweep.setColorAt(1, withAlpha(kCyan, 0));
    // The whole circle is stroked; the gradient in the pen is what makes it look like an arc.
    painter->setPen(QPen(QBrush(sweep), 2, Qt::SolidLine, Qt::RoundCap));
    painter->drawEllipse(centre, 0.42 * w, 0.42 * w);
}

void IntroWavePainter::paint(QPainter *painter)
{
    draw(painter, size(), value());
}

double IntroWavePainter::waveY(double x, QSizeF size, double a)
{
    // Divides by the width, so callers must rule out zero first. Across the width this runs from 0
    // to pi, which gives the first wave 1.3 periods and the second 3.2.
    const double u = pi * x / size.width();
    // The phases have opposite signs, so the two waves travel in opposite directions as the value
    // grows. Together they swing at most 20 units around 0.54 of the height, whatever the size. At
    // x = 0 and value 0 a height of 100 gives 54 + 0 + 6 = 60.
    return 0.54 * size.height() + 14 * std::sin(2.6 * u + 2.1 * pi * a) +
           6 * std::cos(6.4 * u - 1.4 * pi * a);
}

void IntroWavePainter::draw(QPainter *painter, QSizeF size, double a)
{
    // Also keeps waveY() from dividing by zero.
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const double w = size.width(), h = size.height();
    QLinearGradient fill(0, 0, w, h);
    fill.setColorAt(0, withAlpha(kCyan, 0.14));
    fill.setColorAt(0.5, withAlpha(kSky, 0.08));
    fill.setColorAt(1, withAlpha(kSky, 0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(QRectF(0, 0, w, h), 18, 18);

    QPainterPath wave;
    // One point per whole unit of width is enough for a smooth curve; the same path serves both
    // the glow and the sharp line, so they coincide.
    wave.moveTo(0, waveY(0, size, a));
    for (int x = 1; x <= int(w); ++x)
        wave.lineTo(x, waveY(x, size, a));

    // The glow: the stroke drawn small and scaled up smoothly, which blurs it at a fraction of the cost.
    constexpr double kShrink = 6;
    // Rounding up plus one spare pixel leaves room for the stroke at the far edges: a width of 300
    // gives 51 pixels.
    QImage glow(QSize(int(std::ceil(w / kShrink)) + 1, int(std::ceil(h / kShrink)) + 1),
                QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter small(&glow);
        small.setRenderHint(QPainter::Antialiasing);
        // The scale lets the wave be drawn in item coordinates and shrinks the pen with it: 13
        // units become a little over 2 pixels.
        small.scale(1 / kShrink, 1 / kShrink);
        small.setPen(QPen(withAlpha(kCyan, 0.30), 3 + 10, Qt::SolidLine, Qt::RoundCap));
        small.drawPath(wave);
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the image's own size times the shrink factor, not the item's size: 51 pixels
    // go back to 306 units. Stretching to 300 would shift the glow away from the line.
    painter->drawImage(QRectF(0, 0, glow.width() * kShrink, glow.height() * kShrink), glow);
    painter->restore();

    QLinearGradient line(0, 0, w, 0);
    line.setColorAt(0, kPaleBlue);
    line.setColorAt(1, kCyan);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QBrush(line), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(wave);

    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    // The dot's height comes from the same function as the path, so it rides on the line. At a
    // width of 400 and a value of 0.25 it sits at x = 100; a value from 0 to 1 takes it from edge
    // to edge.
    painter->drawEllipse(QPointF(w * a, waveY(w * a, size, a)), 3.5, 3.5);
}

IntroPanelGridPainter::IntroPanelGridPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void IntroPanelGridPainter::paint(QPainter *painter)
{
    draw(painter, size());
}

void IntroPanelGridPainter::draw(QPainter *painter, QSizeF size)
{
    const double w = size.width(), h = size.height();
    // The grid fills the panel's content area, whose corners are rounded (radius 27).
    QPainterPath content;
    content.addRoundedRect(QRectF(QPointF(0, 0), size), 27, 27);
    // The clip stays on the painter after this returns and holds for the grid and the band alike.
    // Anyone drawing more with the same painter has to save and restore it.
    painter->setClipPath(content);
    painter->setPen(QPen(withAlpha(kPaleBlue, 0.08), 1));
    for (double x = 18; x < w; x += 24)
        painter->drawLine(QPointF(x, 0), QPointF(x, h));
    for (double y = 16; y < h; y += 22)
        painter->drawLine(QPointF(0, y), QPointF(w, y));
    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, withAlpha(kCyan, 0));
    band.setColorAt(0.5, withAlpha(kCyan, 0.28));
    band.setColorAt(1, withAlpha(kCyan, 0));
    // The band has a fixed height of 34 and starts just below the middle: at a height of 200 it
    // covers 104 to 138.
    painter->fillRect(QRectF(0, 0.52 * h, w, 34), band);
}

IntroHudCornersPainter::IntroHudCornersPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The marks are decoration only, so clicks and hovering are left to the items beneath.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

void IntroHudCornersPainter::paint(QPainter *painter)
{
    draw(painter, size());
}

void IntroHudCornersPainter::draw(QPainter *painter, QSizeF size)
{
    const double L = 0, T = 0, R = size.width(), B = size.height();
    painter->setPen(QPen(withAlpha(kCyan, 0.34), 1.4));
    // Each corner has a level and an upright stroke, 18 long and 8 in from the edge. They begin 10
    // in, so the two do not meet at the corner.
    const QLineF strokes[] = {
        {L + 10, T + 8, L + 28, T + 8}, {L + 8, T + 10, L + 8, T + 28}, {R - 28, T + 8, R - 10, T + 8},
        {R - 8, T + 10, R - 8, T + 28}, {L + 10, B - 8, L + 28, B - 8}, {L + 8, B - 28, L + 8, B - 10},
        {R - 28, B - 8, R - 10, B - 8}, {R - 8, B - 28, R - 8, B - 10},
    };
    // The count must match the number of strokes listed above.
    painter->drawLines(strokes, 8);
}

IntroGlow::IntroGlow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

IntroGradientFill::IntroGradientFill(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    // The opacity claim, the texture size and the repaint all hang on this signal, so a change to
    // the fill has to emit it to take effect.
    connect(this, &IntroGradientFill::fillChanged, this, [this] {
        // A fill that covers its whole box in opaque colours hides what lies beneath it, and says so: the
        // renderer then skips drawing that (the workspace built under the intro) for every pixel it covers.
        setOpaquePainting(!m_radial && m_radius <= 0 && m_startColor.alpha() == 255 &&
                          m_endColor.alpha() == 255 &&
                          (!m_middleColor.isValid() || m_middleColor.alpha() == 255));
        if (m_coarse)
            keepCoarseTexture(this, size());
        update();
    });
}

void IntroGradientFill::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (m_coarse)
        keepCoarseTexture(this, newGeometry.size());
}

void IntroGradientFill::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    if (area.isEmpty())
        return;
    QGradient gradient =
        m_radial ? QGradient(QRadialGradient(area.center(), std::min(area.width(), area.height()) / 2))
                 : QGradient(QLinearGradient(area.topLeft(), area.bottomRight()));
    gradient.setColorAt(0, m_startColor);
    // An invalid middle colour means there is none, and the gradient runs straight from start to
    // end.
    if (m_middleColor.isValid())
        gradient.setColorAt(m_middlePosition, m_middleColor);
    gradient.setColorAt(1, m_endColor);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(gradient);
    if (m_borderColor.isValid())
        painter->setPen(QPen(m_borderColor, 1));
    else
        painter->setPen(Qt::NoPen);
    // A pen of width 1 is centred on the outline. Half a unit inwards keeps all of it inside the
    // item: at a width of 100 the outline runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = m_borderColor.isValid() ? area.adjusted(0.5, 0.5, -0.5, -0.5) : area;
    if (m_radial) {
        const double r = std::min(box.width(), box.height()) / 2;
        painter->drawEllipse(box.center(), r, r);
    } else {
        painter->drawRoundedRect(box, m_radius, m_radius);
    }
}

void IntroGlow::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    // The glow is a circle that just fits the shorter side; it is fully clear from there outwards,
    // so the filled rectangle shows no edges.
    QRadialGradient glow(area.center(), std::min(area.width(), area.height()) / 2);
    glow.setColorAt(0, withAlpha(kCyan, 0.34));
    glow.setColorAt(0.5, withAlpha(kSky, 0.12));
    glow.setColorAt(1, withAlpha(kSky, 0));
    painter->fillRect(area, glow);
}

IntroHeadline::IntroHeadline(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// Shared by setText() for measuring and paint() for drawing; different fonts there would make the
// implicit size wrong for the text.
QFont IntroHeadline::headlineFont() const
{
    QFont font;
    font.setPixelSize(40);
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    return font;
}

void IntroHeadline::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    const QFontMetricsF metrics(headlineFont());
    // The margins leave room for strokes that reach past the measured advance: 300.2 becomes 301 +
    // 4 = 305 wide, and the height gains 8 %.
    setImplicitSize(std::ceil(metrics.horizontalAdvance(text)) + 4, std::ceil(metrics.height() * 1.08));
    Q_EMIT textChanged();
    update();
}

void IntroHeadline::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    QLinearGradient fill(area.topLeft(), area.bottomRight());
    fill.setColorAt(0, QColor(0xF0, 0xF9, 0xFF));
    fill.setColorAt(0.5, QColor(0xA5, 0xF3, 0xFC));
    fill.setColorAt(1, kCyan);
    painter->setFont(headlineFont());
    // Text takes its colour from the pen, so the gradient goes in as the pen's brush. It spans the
    // item's box rather than the letters, so an item wider than its text shows only the middle of
    // the gradient in them.
    painter->setPen(QPen(QBrush(fill), 1));
    painter->drawText(area, Qt::AlignCenter, m_text);
}
