/*
 * Turns clock readings and the workspace's initialisation reports into the flags and per-frame
 * values the intro binds to. tick() fires the deadlines that are due; they and
 * handleInitializationChanged() end in tryDismissIntro(), which stamps the start of the fade, and
 * updateFrame() derives the picture from the time, the flags and that stamp. They share
 * m_lastTick, which never runs back. Flags change through setFlags(), so the frame values follow
 * at once.
 */
#include "SplashIntroGate.h"

#include <QTimer>

using namespace SplashIntroScene;

SplashIntroGate::SplashIntroGate(QObject *parent) : QObject(parent), m_steady(QElapsedTimer())
{
    m_steady->start();
    m_clock = [this] { return m_steady->elapsed(); };
    // Frames may stop coming (a hidden window); the two deadlines still fire.
    QTimer::singleShot(kMainDurationMs, Qt::PreciseTimer, this, &SplashIntroGate::tick);
    // Precise, because a coarse timer may fire up to 5% early: tick() would find nothing due yet,
    // and the single shot would be spent.
    QTimer::singleShot(kInitializationLimitMs, Qt::PreciseTimer, this, &SplashIntroGate::tick);
    updateFrame(0);
}

SplashIntroGate::SplashIntroGate(Clock clock, QObject *parent) : QObject(parent), m_clock(std::move(clock))
{
    updateFrame(0);
}

QString SplashIntroGate::readyCardValue() const
{
    // Depends on a flag but is announced by frameChanged: completion sets progress to 1, so
    // updateFrame() emits, unless progress was 1 already and the text is 100% either way.
    return SplashIntroScene::readyCardValue(m_initializationComplete, m_visual.progress);
}

QString SplashIntroGate::heroBody() const
{
    return SplashIntroScene::heroBody(m_waitingForInitialization);
}

QString SplashIntroGate::footerStatus() const
{
    if (!m_initializationComplete && !m_upgradeStatus.isEmpty())
        return m_upgradeStatus;
    return SplashIntroScene::footerStatus(m_initializationComplete);
}

void SplashIntroGate::setUpgradeStatus(const QString &status)
{
    if (status != m_upgradeStatus)
        setFlags([&] { m_upgradeStatus = status; });
}

int SplashIntroGate::stageNumber() const
{
    return SplashIntroScene::stageNumberFor(m_visual.ambient);
}

QString SplashIntroGate::stageCaption() const
{
    return SplashIntroScene::stageCaption(m_visual.ambient);
}

// Handlers of flagsChanged see the new flags with the old frame values; those are recomputed
// afterwards, for the last known time rather than a fresh clock reading.
void SplashIntroGate::setFlags(const std::function<void()> &change)
{
    change();
    Q_EMIT flagsChanged();
    updateFrame(m_lastTick);
}

void SplashIntroGate::handleInitializationChanged(bool isInitializing)
{
    const bool complete = !isInitializing;
    // Repeated reports end here, as does a first "true", since the gate starts out as not
    // complete.
    if (complete == m_initializationComplete)
        return;
    setFlags([&] { m_initializationComplete = complete; });
    tryDismissIntro();
}

void SplashIntroGate::tick()
{
    if (m_finished)
        return;
    const qint64 now = std::max(m_clock(), m_lastTick);
    m_lastTick = now;
    // Without sceneShown() the minimum counts from 0, even while the scene is awaited. Shown at
    // 3000, it is due at 6600.
    if (!m_minimumTimerFired && now - m_sceneShownAt.value_or(0) >= kMainDurationMs)
        onMinimumDisplayTime();
    if (!m_limitTimerFired && now >= kInitializationLimitMs)
        onInitializationLimit();
    updateFrame(now);
}

void SplashIntroGate::sceneShown()
{
    if (m_sceneShownAt || m_minimumTimerFired || m_finished)
        return;
    m_lastTick = std::max(m_clock(), m_lastTick);
    m_sceneShownAt = m_lastTick;
    // Frames may stop coming (a hidden window); the minimum time still ends.
    if (m_steady)
        QTimer::singleShot(kMainDurationMs, Qt::PreciseTimer, this, &SplashIntroGate::tick);
    updateFrame(m_lastTick);
    // Emitted explicitly because updateFrame() stays silent when the values are unchanged, yet
    // sceneOnScreen has changed.
    Q_EMIT frameChanged();
}

void SplashIntroGate::setAwaitsScene(bool awaits)
{
    if (m_awaitsScene == awaits)
        return;
    m_awaitsScene = awaits;
    updateFrame(m_lastTick);
    Q_EMIT frameChanged();
}

void SplashIntroGate::onMinimumDisplayTime()
{
    m_minimumTimerFired = true;
    setFlags([&] {
        m_minimumDisplayElapsed = true;
        // Decided once, at this moment; a later end of initialisation does not clear it.
        m_waitingForInitialization = !m_initializationComplete;
    });
    tryDismissIntro();
}

void SplashIntroGate::onInitializationLimit()
{
    m_limitTimerFired = true;
    // With initialisation complete, the minimum time alone decides the dismissal.
    if (!m_showIntro || m_initializationComplete)
        return;
    setFlags([&] {
        m_initializationTimedOut = true;
        // The limit also overrides a minimum time still running, as when the scene was shown at
        // 10000 and its minimum would end at 13600.
        m_minimumDisplayElapsed = true;
    });
    tryDismissIntro();
}

void SplashIntroGate::tryDismissIntro()
{
    // Called after each event that may complete the conditions, in whatever order they come;
    // m_showIntro lets only one call through.
    if (!m_showIntro || !m_minimumDisplayElapsed || !(m_initializationComplete || m_initializationTimedOut))
        return;
    // The report can arrive between ticks. With the last tick at 4000 and the report at 4300, a
    // fade counted from 4000 would start 300 ms in.
    m_lastTick = std::max(m_clock(), m_lastTick);
    // Must be set before setFlags(), whose updateFrame() already reads it.
    m_dismissedAt = m_lastTick;
    setFlags([&] { m_showIntro = false; });
}

void SplashIntroGate::updateFrame(qint64 now)
{
    const qint64 sceneTime = m_sceneShownAt ? now - *m_sceneShownAt : m_awaitsScene ? 0 : now;
    const double t = double(sceneTime) / kMainDurationMs;
    // The loop restarts every 2200 ms: a scene time of 5000 leaves 600, about 0.27.
    const double ambientLoop = double(sceneTime % kAmbientDurationMs) / kAmbientDurationMs;
    const SplashIntroVisualState visual =
        resolveVisualState(t, ambientLoop, m_waitingForInitialization, m_initializationComplete);
    double opacity = 1;
    bool finished = false;
    if (m_dismissedAt) {
        // The lower clamp matters: tryDismissIntro() reads the clock again, so the `now` held by
        // tick() can lie just before m_dismissedAt.
        const double faded = std::clamp(double(now - *m_dismissedAt) / kFadeDurationMs, 0.0, 1.0);
        opacity = 1 - Easing::easeInOutCubic(faded);
        finished = faded >= 1;
    }
    if (visual == m_visual && opacity == m_introOpacity && finished == m_finished)
        return;
    m_visual = visual;
    m_introOpacity = opacity;
    m_finished = finished;
    Q_EMIT frameChanged();
}

QMatrix4x4 SplashIntroGate::ringTransform(double reveal, double width, double height) const
{
    return SplashIntroScene::ringTransform(reveal, QSizeF(width, height));
}

QMatrix4x4 SplashIntroGate::clusterTransform(double intro, double reveal, double width, double height) const
{
    return SplashIntroScene::clusterTransform(intro, reveal, QSizeF(width, height));
}

QPointF SplashIntroGate::miniPanelOffset(int index, double reveal) const
{
    return SplashIntroScene::miniPanelOffset(index, reveal);
}

QPointF SplashIntroGate::centrePanelOffset(double intro, double ambient) const
{
    return SplashIntroScene::centrePanelOffset(intro, ambient);
}

QSizeF SplashIntroGate::stageSize(double availableWidth, double availableHeight) const
{
    return SplashIntroScene::stageSize(QSizeF(availableWidth, availableHeight));
}

bool SplashIntroGate::usesCompactMetrics(double bodyHeight) const
{
    return SplashIntroScene::usesCompactMetrics(bodyHeight);
}

int SplashIntroGate::stageNumberFor(double ambient) const
{
    // The namespace is needed: the bare name would find this member first and call itself without
    // end.
    return SplashIntroScene::stageNumberFor(ambient);
}

double SplashIntroGate::gridDrift(double ambient) const
{
    return SplashIntroScene::gridDrift(ambient);
}

double SplashIntroGate::scanBandCentre(double width, double ambient) const
{
    return SplashIntroScene::scanBandCentre(width, ambient);
}
