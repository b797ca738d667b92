/*
 * Declares a QML item that draws one of a fixed set of icons, selected by an enum and tinted by a
 * colour. Changes to either property go through setters that signal and repaint. A new icon needs
 * an enum value, a private helper and a case in the paint switch.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>

/// Small line icons (copy, delete, book, a person, an assistant), drawn so they never depend on a font having
/// the glyph.
class LineIconPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Shape shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    enum class Shape { Copy, Trash, Book, Person, Assistant };
    // Registers the enum with the meta-object system, so QML can name its values.
    Q_ENUM(Shape)

    explicit LineIconPainter(QQuickItem *parent = nullptr);

    Shape shape() const { return m_shape; }
    void setShape(Shape shape);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

private:
    // The helpers expect the pen, the empty brush and the antialiasing that paint() sets up before
    // calling them.
    void paintCopy(QPainter &painter, qreal side, qreal stroke) const;
    void paintTrash(QPainter &painter, qreal side, qreal stroke) const;
    void paintBook(QPainter &painter, qreal side, qreal stroke) const;
    void paintPerson(QPainter &painter, qreal side) const;
    void paintAssistant(QPainter &painter, qreal side, qreal stroke) const;

    Shape m_shape = Shape::Copy;
    QColor m_color = Qt::white;
};
