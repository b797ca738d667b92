/*
 * Computes the intro's picture from plain numbers and flags, keeping no changing state, so equal
 * inputs give equal results. resolveVisualState() turns time into five eased values; these then
 * feed the texts, the panel offsets, the backdrop's motion and the two perspective matrices. The
 * matrices are built from the small helpers at the top and end in aboutCentre(), which makes them
 * fit for a flat item.
 */
#include "SplashIntroScene.h"

#include <QVector4D>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace SplashIntroScene {

namespace {

constexpr double pi = std::numbers::pi;

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

/// A point on the cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2), at x.
double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    // One coordinate of the curve at parameter s; the end points 0 and 1 leave only three of the
    // four Bézier terms.
    const auto at = [](double a, double b, double s) {
        return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
    };
    // x(s) is monotonic for these curves; bisection is exact enough and never diverges.
    double low = 0, high = 1, s = x;
    // Each pass halves the interval, so 40 passes narrow s to about 1e-12. s is solved from the x
    // coordinates first, then used for y.
    for (int i = 0; i < 40; ++i) {
        s = (low + high) / 2;
        if (at(x1, x2, s) < x)
            low = s;
        else
            high = s;
    }
    return at(y1, y2, s);
}

/// Perspective with the given factor (row 3, column 2), as the stage's two groups use it.
QMatrix4x4 perspective(double factor)
{
    QMatrix4x4 m;
    // Makes w = 1 + factor × z, so deeper points shrink: at factor 0.0014 a depth of 100 divides x
    // and y by 1.14.
    m(3, 2) = float(factor);
    return m;
}

QMatrix4x4 rotationX(double radians)
{
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    return QMatrix4x4(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1);
}

QMatrix4x4 rotationY(double radians)
{
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    return QMatrix4x4(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
}

QMatrix4x4 rotationZ(double radians)
{
    const float c = float(std::cos(radians)), s = float(std::sin(radians));
    return QMatrix4x4(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

/// `m` applied about the centre of an item of `size`, with the depth it gives each point dropped. A tilted
/// item keeps its perspective on screen, but the scene graph's OpenGL path clips whatever leaves its narrow
/// depth range, which cut the stage along a diagonal; the software path ignores depth anyway.
QMatrix4x4 aboutCentre(const QMatrix4x4 &m, QSizeF size)
{
    QMatrix4x4 toCentre, back;
    toCentre.translate(float(size.width() / 2), float(size.height() / 2));
    back.translate(float(-size.width() / 2), float(-size.height() / 2));
    // Applied right to left: the centre moves to the origin, `m` acts, and the centre moves back.
    QMatrix4x4 placed = toCentre * m * back;
    // Only after the product: by then the rotation's depth has gone into the w row, so x, y and
    // the perspective division stay as they were.
    placed.setRow(2, QVector4D(0, 0, 1, 0));
    return placed;
}

} // namespace

namespace Easing {

double easeOutExpo(double x)
{
    // The formula reaches only about 0.999 at 1, so the end is set exactly.
    return x >= 1 ? 1 : 1 - std::pow(2, -10 * x);
}

double easeInOut(double x)
{
    return x <= 0 ? 0 : x >= 1 ? 1 : cubicBezier(0.42, 0, 0.58, 1, x);
}

double easeInOutSine(double x)
{
    return -(std::cos(pi * x) - 1) / 2;
}

double easeInCubic(double x)
{
    return x * x * x;
}

double easeInOutCubic(double x)
{
    // The halves meet at 0.5, where both give 0.5.
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2;
}

} // namespace Easing

SplashIntroVisualState resolveVisualState(double t, double ambientLoop, bool waitingForInitialization,
                                          bool initializationComplete)
{
    using namespace Easing;
    t = clamp01(t);
    const bool w = waitingForInitialization;
    // 0.78 is also where the outro begins. The entrance (done at 0.36) and the opening (done at
    // 0.68) are complete there, so a held scene stands fully open.
    const double held = w ? std::min(t, kWaitingHold) : t;
    // The windows overlap: the opening starts at 0.18, before the entrance ends. While waiting,
    // ambient follows the repeating loop instead of its single eased run. Progress follows t
    // rather than the hold, so a bar that has reached 1 does not drop back to 0.78.
    return {
        .intro = easeOutExpo(clamp01(held / 0.36)),
        .reveal = easeInOut(clamp01((held - 0.18) / 0.5)),
        .ambient = w ? clamp01(ambientLoop) : easeInOutSine(clamp01((held - 0.12) / 0.76)),
        .outro = w ? 0 : easeInCubic(clamp01((held - 0.78) / 0.22)),
        .progress = initializationComplete ? 1 : std::max(held, t),
    };
}

QString progressTextFor(double value)
{
    return QString::number(std::lround(value * 100)) + QLatin1Char('%');
}

QString readyCardValue(bool initializationComplete, double progress)
{
    return initializationComplete ? QStringLiteral("100%") : progressTextFor(progress);
}

QString heroBody(bool waitingForInitialization)
{
    return waitingForInitialization
               ? QStringLiteral(
                     "Velora 正在继续接管本地会话、未完成生图任务与参考图记录，完成后会自动回到工作台。")
               : QStringLiteral("Velora 把本地会话记忆、AI "
                                "生图历史、参考图工作流、未完成任务续跑整合进一套桌面创作控制台。"
                                "重开应用，也能无缝接回上次生成现场。");
}

QString footerStatus(bool initializationComplete)
{
    return initializationComplete ? QStringLiteral("本地中枢已恢复，可以继续创作")
                                  : QStringLiteral("正在同步本地会话、任务轮询与图片记录");
}

int stageNumberFor(double ambient)
{
    return ambient < 0.25 ? 0 : ambient < 0.5 ? 1 : ambient < 0.75 ? 2 : 3;
}

QString stageCaption(double ambient)
{
    static const std::array<QString, 4> kCaptions{
        QStringLiteral("正在连接本地创作中枢"), QStringLiteral("正在恢复最近会话与生成记录"),
        QStringLiteral("正在接管未完成任务与参考图状态"), QStringLiteral("即将返回创作工作台")};
    // stageNumberFor() returns 0 to 3 whatever the input, so the index stays in range.
    return kCaptions[stageNumberFor(ambient)];
}

QSizeF stageSize(QSizeF available)
{
    // Each side is capped separately, so the proportions can change: 600 × 500 gives 492 × 220,
    // while 2000 × 500 gives 760 × 220.
    return {std::min(0.82 * available.width(), 760.0), std::min(0.44 * available.height(), 360.0)};
}

bool usesCompactMetrics(double bodyHeight)
{
    return bodyHeight < 150;
}

double gridDrift(double ambient)
{
    // Less than the 42 between lines, so the one spare step at the left covers it.
    return 10 * ambient;
}

double scanBandCentre(double width, double ambient)
{
    return -0.3 * width + ambient * 1.4 * width;
}

QPointF miniPanelOffset(int index, double reveal)
{
    // Panels start farther out and slide inwards, along x only: panel 0 goes from -202 to -168.
    const double closed = 1 - reveal;
    switch (index) {
    case 0:
        return {-168 - 34 * closed, -98};
    case 1:
        return {170 + 30 * closed, -82};
    case 2:
        return {-152 - 28 * closed, 108};
    default:
        return {184 + 30 * closed, 102};
    }
}

QPointF centrePanelOffset(double intro, double ambient)
{
    // The sideways sway peaks at 12 near ambient 0.42 and ends near -7 at 1; the height rises from
    // 0 to -10 with the entrance.
    return {12 * std::sin(1.2 * pi * ambient), 10 * (1 - intro) - 10};
}

QMatrix4x4 ringTransform(double reveal, QSizeF size)
{
    // The disc is turned in its own plane first, then tilted, from 0.42 to 0.92 radians as the
    // stage opens. Swapping the rotations would turn the tilted disc instead.
    return aboutCentre(perspective(0.0014) * rotationX(0.92 - 0.5 * (1 - reveal)) * rotationZ(-0.22), size);
}

QMatrix4x4 clusterTransform(double intro, double reveal, QSizeF size)
{
    const double tilt = 0.28 - 0.15 * reveal;
    // The entrance swings the cluster from -0.78 radians towards the front. The sway added by the
    // opening does not return to 0: at reveal 1 it leaves a turn of about -0.057.
    const double turn = -0.78 * (1 - intro) + 0.06 * std::sin(1.6 * pi * reveal);
    return aboutCentre(perspective(0.0015) * rotationX(tilt) * rotationY(turn), size);
}

} // namespace SplashIntroScene
