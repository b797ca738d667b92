/*
 * Holds the choices for extending an image on its four sides and draws them as a small diagram.
 * Each ratio adds that fraction of the source's width or height on its side. The setters signal
 * real changes only, and ratiosChanged both refreshes the derived labels and sizes and repaints
 * the painter. Cancelling and submitting both end in close(), which settles the result once.
 */
#include "OutpaintConfig.h"

#include <QPainter>

#include <cmath>

OutpaintConfig::OutpaintConfig(QObject *parent) : QObject(parent) {}

void OutpaintConfig::setPromptText(const QString &text)
{
    if (text == m_promptText)
        return;
    m_promptText = text;
    Q_EMIT promptTextChanged();
}

void OutpaintConfig::setRatio(double &side, double ratio)
{
    // Clamped before the comparison, so pushing a value further past the limit emits nothing.
    // `side` refers to a field of m_request, which lets one method serve all four setters.
    ratio = std::clamp(ratio, 0.0, kMaxRatio);
    if (ratio == side)
        return;
    side = ratio;
    Q_EMIT ratiosChanged();
}

QString OutpaintConfig::percentLabel(double ratio)
{
    // Rounded because the product can fall just short of the whole number: 0.29 * 100 is slightly
    // below 29 and would be cut to 28.
    return QStringLiteral("%1%").arg(int(std::round(ratio * 100)));
}

QStringList OutpaintConfig::sideLabels() const
{
    return {QStringLiteral("左侧 ") + percentLabel(m_request.leftRatio),
            QStringLiteral("右侧 ") + percentLabel(m_request.rightRatio),
            QStringLiteral("上方 ") + percentLabel(m_request.topRatio),
            QStringLiteral("下方 ") + percentLabel(m_request.bottomRatio)};
}

QSizeF OutpaintConfig::schematicSize() const
{
    const QSizeF source = kSchematicSource;
    // The initial ratios, 0.35 on the right and 0 elsewhere, give 378x180.
    return QSizeF(source.width() * (1 + m_request.leftRatio + m_request.rightRatio),
                  source.height() * (1 + m_request.topRatio + m_request.bottomRatio));
}

QSizeF OutpaintConfig::largestSchematicSize()
{
    // Both opposite sides at 0.7 make a factor of 2.4, so 672x432.
    return kSchematicSource * (1 + 2 * kMaxRatio);
}

QRectF OutpaintConfig::schematicSourceRect() const
{
    // Only the left and top ratios move the source; the right and bottom ones just enlarge the
    // canvas beyond it. A left ratio of 0.5 puts it at x = 140.
    return QRectF(QPointF(kSchematicSource.width() * m_request.leftRatio,
                          kSchematicSource.height() * m_request.topRatio),
                  kSchematicSource);
}

void OutpaintConfig::cancel()
{
    close(std::nullopt);
}

void OutpaintConfig::submit()
{
    const QString prompt = m_promptText.trimmed();
    if (prompt.isEmpty())
        return;
    // The trimmed prompt goes into a copy, so m_promptText keeps the text as typed.
    OutpaintRequest request = m_request;
    request.prompt = prompt;
    close(request);
}

void OutpaintConfig::close(std::optional<OutpaintRequest> result)
{
    // The first outcome stands: a later cancel or submit neither replaces the result nor emits
    // closed() again.
    if (m_closed)
        return;
    m_closed = true;
    // Stored before the signal, so that handlers of closed() can already read result().
    m_result = std::move(result);
    Q_EMIT closed();
}

OutpaintSchematicPainter::OutpaintSchematicPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    const QSizeF room = OutpaintConfig::largestSchematicSize();
    setImplicitSize(room.width(), room.height());
}

void OutpaintSchematicPainter::setConfig(OutpaintConfig *config)
{
    if (config == m_config)
        return;
    // Otherwise the previous config would go on repainting this item.
    if (m_config)
        disconnect(m_config, nullptr, this, nullptr);
    m_config = config;
    if (config)
        connect(config, &OutpaintConfig::ratiosChanged, this, &QQuickItem::update);
    update();
    Q_EMIT configChanged();
}

void OutpaintSchematicPainter::paint(QPainter *painter)
{
    // The QPointer also turns null when the config is destroyed; nothing is drawn then.
    if (!m_config)
        return;
    // Drawn at the scale of the largest canvas, centred in the room kept for it: moving a slider changes
    // the drawing, never the item's size (the dialog around it stays put). Narrow dialogs scale it down.
    const QSizeF room = OutpaintConfig::largestSchematicSize();
    const QSizeF canvas = m_config->schematicSize();
    // The 1.0 keeps the drawing from being enlarged. In an item of 336x432 the scale is 0.5, so a
    // 378x180 canvas is drawn 189x90 with its corner at (73.5, 171).
    const double scale = std::min({1.0, width() / room.width(), height() / room.height()});
    painter->translate((width() - canvas.width() * scale) / 2, (height() - canvas.height() * scale) / 2);
    painter->scale(scale, scale);
    paintSchematic(*painter, canvas, m_config->schematicSourceRect());
}

void OutpaintSchematicPainter::paintSchematic(QPainter &painter, QSizeF canvas, const QRectF &source)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xCB, 0xD5, 0xE1), 1, Qt::DashLine));
    painter.setBrush(QColor(0xE2, 0xE8, 0xF0));
    // Inset by half the pen's width, so the border stays inside the canvas; the source box below
    // is inset by 1 for its pen of 2.
    painter.drawRoundedRect(QRectF(QPointF(0, 0), canvas).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setPen(QPen(QColor(0x25, 0x63, 0xEB), 2));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(source.adjusted(1, 1, -1, -1), 8, 8);
    QFont font = painter.font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(QColor(0x1D, 0x4E, 0xD8));
    painter.drawText(source, Qt::AlignCenter, QStringLiteral("原图区域"));
    painter.restore();
}
