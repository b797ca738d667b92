#pragma once

#include <QMatrix4x4>
#include <QPointF>
#include <QSizeF>
#include <QString>

/// The five values that drive the intro scene, each in [0, 1].
struct SplashIntroVisualState
{
    double intro = 0;    ///< entrance of the whole scene
    double reveal = 0;   ///< opening of the stage
    double ambient = 0;  ///< continuous motion of rings, waves, scan and captions
    double outro = 0;    ///< fading of the stage at the end of the first run
    double progress = 0; ///< the value shown as a percentage and a progress bar

    bool operator==(const SplashIntroVisualState &) const = default;
};

/// The intro scene's timeline, texts and stage geometry, as pure functions of the gate's values.
namespace SplashIntroScene {

constexpr int kMainDurationMs = 3600;
constexpr int kAmbientDurationMs = 2200;
constexpr int kInitializationLimitMs = 12000;
constexpr int kFadeDurationMs = 650;
/// Where the main timeline is held while the gate waits for initialisation.
constexpr double kWaitingHold = 0.78;

namespace Easing {
double easeOutExpo(double x);
/// The ease-in-out cubic Bézier (0.42, 0, 0.58, 1).
double easeInOut(double x);
double easeInOutSine(double x);
double easeInCubic(double x);
/// The polynomial ease-in-out cubic of the dismissal fade.
double easeInOutCubic(double x);
} // namespace Easing

/// The scene's values for main timeline value `t`, ambient loop value `ambientLoop`, and the gate's flags.
SplashIntroVisualState resolveVisualState(double t, double ambientLoop, bool waitingForInitialization,
                                          bool initializationComplete);
/// value × 100 rounded half away from zero, then "%".
QString progressTextFor(double value);

// Texts that depend on the gate's state
QString readyCardValue(bool initializationComplete, double progress);
QString heroBody(bool waitingForInitialization);
QString footerStatus(bool initializationComplete);
/// 0 below 0.25, 1 below 0.5, 2 below 0.75, else 3: the centre panel's caption and highlighted row.
int stageNumberFor(double ambient);
QString stageCaption(double ambient);

// Stage geometry
/// The stage's size inside the available area: at most 760 × 360.
QSizeF stageSize(QSizeF available);
/// The centre panel shows compact cards instead of the wave and rows when its body is this low.
bool usesCompactMetrics(double bodyHeight);
/// Offset of mini panel `index` (0 to 3) as the stage opens.
QPointF miniPanelOffset(int index, double reveal);
QPointF centrePanelOffset(double intro, double ambient);
/// The ring disc seen in perspective, about the centre of an item of `size`.
QMatrix4x4 ringTransform(double reveal, QSizeF size);
/// The panel cluster seen in perspective, about the centre of an item of `size`.
QMatrix4x4 clusterTransform(double intro, double reveal, QSizeF size);

// Backdrop geometry
/// How far right the backdrop's slanted grid lines have drifted: 10 over one ambient run.
double gridDrift(double ambient);
/// The x of the scan band's centre in a backdrop `width` wide: from −0.3 to 1.1 of the width over one run.
double scanBandCentre(double width, double ambient);

} // namespace SplashIntroScene
