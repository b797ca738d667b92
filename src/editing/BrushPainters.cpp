/*
 * Draws an inpaint editor's state as Qt Quick layers: the preview image, the darkened selection
 * and the brush outline. The shared base holds the editor and turns the signals a subclass lists
 * into update() calls, so painting happens later, when Qt Quick calls paint() and the current
 * state is read. The two brush layers pass that state to static functions that need neither an
 * item nor an editor.
 */
#include "BrushPainters.h"

#include "BrushShape.h"

#include <QPainter>

namespace {

const QColor kCover(0, 0, 0, qRound(0.24 * 255));
const QColor kBrushActive(0x25, 0x63, 0xEB);
const QColor kBrushIdle(0x1D, 0x4E, 0xD8);

} // namespace

void EditorPaintedItem::setEditor(InpaintEditor *editor)
{
    if (editor == m_editor)
        return;
    // This also removes the lambda connections made below, because `this` is their context object;
    // otherwise a replaced editor would go on triggering repaints.
    if (m_editor)
        disconnect(m_editor, nullptr, this, nullptr);
    m_editor = editor;
    if (editor) {
        for (const auto signal : repaintSignals())
            connect(editor, signal, this, [this] { update(); });
    }
    Q_EMIT editorChanged();
    update();
}

QList<void (InpaintEditor::*)()> PreviewImagePainter::repaintSignals() const
{
    return {&InpaintEditor::previewChanged, &InpaintEditor::layoutChanged};
}

void PreviewImagePainter::paint(QPainter *painter)
{
    if (!editor() || !editor()->imageRect())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(*editor()->imageRect(), editor()->previewImage());
}

QList<void (InpaintEditor::*)()> BrushSelectionPainter::repaintSignals() const
{
    return {&InpaintEditor::strokeChanged, &InpaintEditor::brushChanged, &InpaintEditor::layoutChanged};
}

void BrushSelectionPainter::paint(QPainter *painter)
{
    if (!editor() || !editor()->hasStroke())
        return;
    paintSelection(*painter, size(), editor()->strokes(), editor()->brushRadius(), editor()->isPainting(),
                   editor()->brushingArea());
}

void BrushSelectionPainter::paintSelection(QPainter &painter, QSizeF surface, const BrushStrokes &strokes,
                                           double radius, bool isPainting, const QRectF &area)
{
    // This cover and the layer's add up: at about 24 % each, the image keeps roughly 0.76 × 0.76 =
    // 58 % of its brightness outside the brush.
    painter.fillRect(area, kCover);

    // The second cover lives in its own layer so the brush can cut a hole into it alone.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels: a 300 × 200 surface at ratio 1.5 gets 450 × 300. The ratio set on
    // the image keeps the drawing below in surface coordinates.
    QImage layer((surface * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, which would otherwise show outside the area.
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    layerPainter.fillRect(area, kCover);
    layerPainter.setCompositionMode(QPainter::CompositionMode_Clear);
    strokeBrushShape(layerPainter, strokes, radius, Qt::black);
    layerPainter.end();
    painter.drawImage(QPointF(0, 0), layer);

    strokeBrushShape(painter, strokes, radius, isPainting ? kBrushActive : kBrushIdle);
}

QList<void (InpaintEditor::*)()> BrushCursorPainter::repaintSignals() const
{
    return {&InpaintEditor::cursorChanged, &InpaintEditor::strokeChanged, &InpaintEditor::brushChanged,
            &InpaintEditor::layoutChanged};
}

void BrushCursorPainter::paint(QPainter *painter)
{
    if (!editor() || editor()->previewStatus() != InpaintEditor::PreviewStatus::Ready)
        return;
    paintCursor(*painter, editor()->cursorPosition(), editor()->brushRadius(), editor()->isPainting(),
                editor()->brushingArea());
}

void BrushCursorPainter::paintCursor(QPainter &painter, std::optional<QPointF> position, double radius,
                                     bool isPainting, const QRectF &area)
{
    const QPointF centre = position.value_or(area.center());
    // An empty area contains no point, so nothing is drawn before the surface is laid out.
    if (!area.contains(centre))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = kBrushActive;
    fill.setAlphaF(isPainting ? 0.12f : 0.08f);
    // The outline takes the blue that the strokes do not have at that moment, so it stays distinct
    // from a stroke under it.
    painter.setPen(QPen(isPainting ? kBrushIdle : kBrushActive, 1.6));
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius, radius);
    painter.restore();
}
