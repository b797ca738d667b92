#pragma once

#include <QQuickPaintedItem>

/// A painter of the intro scene driven by one animation value; it repaints only when the value changes.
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

private:
    double m_value = 0;
};

/// The full-window backdrop: glows, a drifting grid and circles, then a travelling scan band and a vignette.
class IntroBackgroundPainter : public IntroAnimatedPainter
{
    Q_OBJECT
    QML_ELEMENT

public:
    using IntroAnimatedPainter::IntroAnimatedPainter;
    void paint(QPainter *painter) override;
    static void paintStaticLayer(QPainter *painter, QSizeF size, double ambient);
    static void paintAnimatedLayer(QPainter *painter, QSizeF size, double ambient);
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
