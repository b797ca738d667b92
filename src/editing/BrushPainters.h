#pragma once

#include "InpaintEditor.h"

#include <QPointer>
#include <QQuickPaintedItem>

/// Base of the items painted from an inpaint editor's state: repaints when `repaintOn` signals fire.
class EditorPaintedItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(InpaintEditor *editor READ editor WRITE setEditor NOTIFY editorChanged)

public:
    using QQuickPaintedItem::QQuickPaintedItem;
    InpaintEditor *editor() const { return m_editor; }
    void setEditor(InpaintEditor *editor);

Q_SIGNALS:
    void editorChanged();

protected:
    virtual QList<void (InpaintEditor::*)()> repaintSignals() const = 0;

private:
    QPointer<InpaintEditor> m_editor;
};

/// The preview image, drawn once into the image rectangle (its own layer, so brushing never redraws it).
class PreviewImagePainter : public EditorPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    using EditorPaintedItem::EditorPaintedItem;
    void paint(QPainter *painter) override;

protected:
    QList<void (InpaintEditor::*)()> repaintSignals() const override;
};

/// The selection layer: the image darkened twice at 24 % except under the brush, the brushed shape in
/// solid blue.
class BrushSelectionPainter : public EditorPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    using EditorPaintedItem::EditorPaintedItem;
    void paint(QPainter *painter) override;

    /// Paints the layer for these inputs onto a surface of `surface` size.
    static void paintSelection(QPainter &painter, QSizeF surface, const BrushStrokes &strokes, double radius,
                               bool isPainting, const QRectF &area);

protected:
    QList<void (InpaintEditor::*)()> repaintSignals() const override;
};

/// The brush outline that follows the pointer (centred on the image until the pointer comes).
class BrushCursorPainter : public EditorPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    using EditorPaintedItem::EditorPaintedItem;
    void paint(QPainter *painter) override;

    static void paintCursor(QPainter &painter, std::optional<QPointF> position, double radius,
                            bool isPainting, const QRectF &area);

protected:
    QList<void (InpaintEditor::*)()> repaintSignals() const override;
};
