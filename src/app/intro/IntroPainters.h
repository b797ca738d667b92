#pragma once

#include <QQuickPaintedItem>

/// A painter of the intro scene driven by one animation value; it repaints only when the value changes, and
/// only while it is shown (a hidden painted item would still paint every frame).
class IntroAnimatedPainter : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)

public:
    explicit IntroAnimatedPainter(QQuickItem *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);

Q_SIGNALS:
    void valueChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    double m_value = 0;
    bool m_stale = false; ///< the value changed while hidden
};

/// Keeps an item's texture at a quarter of its width and height: for pictures made of smooth gradients only,
/// which the renderer scales up without a visible difference, painted and uploaded at a sixteenth of the
/// pixels.
void keepCoarseTexture(QQuickPaintedItem *item, QSizeF size);

/// A still part of the intro's full-window backdrop, drawn once per size. The glows lie at the bottom, with
/// the other parts over them in this order: repainting the whole backdrop every frame kept the processor
/// busy for as long as the intro showed, so the parts that move (the slanted lines, the scan band) are moved
/// by the scene instead, and the smooth ones (the glows, the vignette) keep a coarse texture.
class IntroBackdropPart : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Part part READ part WRITE setPart NOTIFY partChanged)

public:
    enum class Part {
        Glows,        ///< two radial glows
        Lines,        ///< the level grid lines, one every 42 from the top, and four circles
        SlantedLines, ///< lines one every 42 from x = 0, each leaning 30 to the left over the height; the
                      ///< scene places them 42 left of the backdrop and moves them by the drift
        ScanBand,     ///< a horizontal gradient across the part's width
        Vignette,     ///< the darkened edges, over everything else
    };
    Q_ENUM(Part)

    explicit IntroBackdropPart(QQuickItem *parent = nullptr);
    Part part() const { return m_part; }
    void setPart(Part part);
    void paint(QPainter *painter) override;
    static void draw(QPainter *painter, QSizeF size, Part part);

Q_SIGNALS:
    void partChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    bool coarse() const { return m_part == Part::Glows || m_part == Part::Vignette; }
    Part m_part = Part::Glows;
};

/// The backdrop as the scene's window tests find it: its glows, the other parts its children.
class IntroBackgroundPainter : public IntroBackdropPart
{
    Q_OBJECT
    QML_ELEMENT

public:
    using IntroBackdropPart::IntroBackdropPart;
};

/// The stage's ring: three circles, turning tick marks and a comet arc.
class IntroRingPainter : public IntroAnimatedPainter
{
    Q_OBJECT
    QML_ELEMENT

public:
    using IntroAnimatedPainter::IntroAnimatedPainter;
    void paint(QPainter *painter) override;
    static void draw(QPainter *painter, QSizeF size, double ambient);
};

/// The centre panel's wave with its glow and a dot travelling along it.
class IntroWavePainter : public IntroAnimatedPainter
{
    Q_OBJECT
    QML_ELEMENT

public:
    using IntroAnimatedPainter::IntroAnimatedPainter;
    void paint(QPainter *painter) override;
    static void draw(QPainter *painter, QSizeF size, double ambient);
    /// The wave's height at `x` in an area of `size`.
    static double waveY(double x, QSizeF size, double ambient);
};

/// The back panel's fine grid with a highlighted band; static.
class IntroPanelGridPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit IntroPanelGridPainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    static void draw(QPainter *painter, QSizeF size);
};

/// L-shaped brackets in a panel's four corners; static and never takes input.
class IntroHudCornersPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit IntroHudCornersPainter(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
    static void draw(QPainter *painter, QSizeF size);
};

/// A fill of two or three colours: diagonal (top left to bottom right) in a rounded box with an optional
/// border, or radial in the largest circle that fits. Quick's own gradients run only along an axis.
class IntroGradientFill : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor startColor MEMBER m_startColor NOTIFY fillChanged)
    Q_PROPERTY(QColor middleColor MEMBER m_middleColor NOTIFY fillChanged)
    Q_PROPERTY(double middlePosition MEMBER m_middlePosition NOTIFY fillChanged)
    Q_PROPERTY(QColor endColor MEMBER m_endColor NOTIFY fillChanged)
    Q_PROPERTY(bool radial MEMBER m_radial NOTIFY fillChanged)
    Q_PROPERTY(double radius MEMBER m_radius NOTIFY fillChanged)
    Q_PROPERTY(QColor borderColor MEMBER m_borderColor NOTIFY fillChanged)
    /// Painted coarse (keepCoarseTexture()): only for a fill with no edge inside the item.
    Q_PROPERTY(bool coarse MEMBER m_coarse NOTIFY fillChanged)

public:
    explicit IntroGradientFill(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void fillChanged();

private:
    QColor m_startColor;
    QColor m_middleColor; ///< none while invalid
    double m_middlePosition = 0.5;
    QColor m_endColor;
    bool m_radial = false;
    double m_radius = 0;
    QColor m_borderColor; ///< no border while invalid
    bool m_coarse = false;

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
};

/// The soft round glow under the stage; static.
class IntroGlow : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit IntroGlow(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;
};

/// The hero headline, filled with a diagonal gradient from very pale blue through pale cyan to cyan.
class IntroHeadline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit IntroHeadline(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QFont headlineFont() const;
    QString m_text;
};
