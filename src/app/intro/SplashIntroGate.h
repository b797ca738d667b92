#pragma once

#include "SplashIntroScene.h"

#include <QElapsedTimer>
#include <QMatrix4x4>
#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <optional>

/// The intro shown over the workspace while it loads its local state.
///
/// The intro stays for at least 3.6 s and until the workspace reports the end of its initialisation, at
/// most 12 s; then it fades out over 650 ms, no longer taking input. The scene's timeline and its minimum
/// time count from the moment the scene is first on screen (sceneShown(); from the gate's start when it is
/// never told), so the entrance is seen however long the layers took to build; the 12 s limit counts from
/// the gate's start. Time comes from a clock the gate is
/// given (a steady clock started with the gate, or a test's own); tick() reads it, fires the timers that
/// are due and recomputes the scene's values. The screen calls tick() on every frame.
class SplashIntroGate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool minimumDisplayElapsed READ minimumDisplayElapsed NOTIFY flagsChanged)
    Q_PROPERTY(bool initializationComplete READ initializationComplete NOTIFY flagsChanged)
    Q_PROPERTY(bool initializationTimedOut READ initializationTimedOut NOTIFY flagsChanged)
    Q_PROPERTY(bool waitingForInitialization READ waitingForInitialization NOTIFY flagsChanged)
    Q_PROPERTY(bool showIntro READ showIntro NOTIFY flagsChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY frameChanged)
    Q_PROPERTY(double introOpacity READ introOpacity NOTIFY frameChanged)
    Q_PROPERTY(double intro READ intro NOTIFY frameChanged)
    Q_PROPERTY(double reveal READ reveal NOTIFY frameChanged)
    Q_PROPERTY(double ambient READ ambient NOTIFY frameChanged)
    Q_PROPERTY(double outro READ outro NOTIFY frameChanged)
    Q_PROPERTY(double progress READ progress NOTIFY frameChanged)
    Q_PROPERTY(QString readyCardValue READ readyCardValue NOTIFY frameChanged)
    Q_PROPERTY(QString heroBody READ heroBody NOTIFY flagsChanged)
    Q_PROPERTY(QString footerStatus READ footerStatus NOTIFY flagsChanged)
    /// What the workspace says while it upgrades the store; shown in the footer until initialisation ends.
    Q_PROPERTY(QString upgradeStatus READ upgradeStatus WRITE setUpgradeStatus NOTIFY flagsChanged)
    Q_PROPERTY(int stageNumber READ stageNumber NOTIFY frameChanged)
    Q_PROPERTY(bool sceneOnScreen READ sceneOnScreen NOTIFY frameChanged)
    /// The scene holds at its first step until sceneShown() (the window's shell, whose layers build after its
    /// first frame); otherwise it runs from the gate's start.
    Q_PROPERTY(bool awaitsScene READ awaitsScene WRITE setAwaitsScene NOTIFY frameChanged)
    Q_PROPERTY(QString stageCaption READ stageCaption NOTIFY frameChanged)

public:
    using Clock = std::function<qint64()>;

    /// A gate timed by a steady clock that starts now.
    explicit SplashIntroGate(QObject *parent = nullptr);
    /// A gate timed by `clock` (milliseconds since the gate appeared); nothing happens until tick().
    explicit SplashIntroGate(Clock clock, QObject *parent = nullptr);

    bool minimumDisplayElapsed() const { return m_minimumDisplayElapsed; }
    bool initializationComplete() const { return m_initializationComplete; }
    bool initializationTimedOut() const { return m_initializationTimedOut; }
    bool waitingForInitialization() const { return m_waitingForInitialization; }
    bool showIntro() const { return m_showIntro; }
    /// The fade has ended: the intro is fully transparent and the timelines are released.
    bool finished() const { return m_finished; }
    double introOpacity() const { return m_introOpacity; }
    const SplashIntroVisualState &visualState() const { return m_visual; }
    double intro() const { return m_visual.intro; }
    double reveal() const { return m_visual.reveal; }
    double ambient() const { return m_visual.ambient; }
    double outro() const { return m_visual.outro; }
    double progress() const { return m_visual.progress; }
    QString readyCardValue() const;
    QString heroBody() const;
    QString footerStatus() const;
    QString upgradeStatus() const { return m_upgradeStatus; }
    void setUpgradeStatus(const QString &status);
    int stageNumber() const;
    QString stageCaption() const;

    /// The workspace's initialisation callback: true when it starts, false when it has ended either way.
    Q_INVOKABLE void handleInitializationChanged(bool isInitializing);
    /// Advances to the clock's time: due timers fire, then the scene's values are recomputed.
    Q_INVOKABLE void tick();
    /// The scene's layers are on screen: its entrance starts now. Only the first call counts, and none
    /// once the minimum time has passed.
    Q_INVOKABLE void sceneShown();
    /// Whether sceneShown() has been counted.
    bool sceneOnScreen() const { return m_sceneShownAt.has_value(); }
    bool awaitsScene() const { return m_awaitsScene; }
    void setAwaitsScene(bool awaits);

    // Stage geometry (SplashIntroScene's), for the views; the values are passed so bindings follow them
    Q_INVOKABLE QMatrix4x4 ringTransform(double reveal, double width, double height) const;
    Q_INVOKABLE QMatrix4x4 clusterTransform(double intro, double reveal, double width, double height) const;
    Q_INVOKABLE QPointF miniPanelOffset(int index, double reveal) const;
    Q_INVOKABLE QPointF centrePanelOffset(double intro, double ambient) const;
    Q_INVOKABLE QSizeF stageSize(double availableWidth, double availableHeight) const;
    Q_INVOKABLE bool usesCompactMetrics(double bodyHeight) const;
    Q_INVOKABLE int stageNumberFor(double ambient) const;
    Q_INVOKABLE double gridDrift(double ambient) const;
    Q_INVOKABLE double scanBandCentre(double width, double ambient) const;

Q_SIGNALS:
    void flagsChanged();
    void frameChanged();

private:
    void onMinimumDisplayTime();
    void onInitializationLimit();
    void tryDismissIntro();
    void setFlags(const std::function<void()> &change);
    void updateFrame(qint64 now);

    Clock m_clock;
    std::optional<QElapsedTimer> m_steady;
    bool m_minimumTimerFired = false;
    bool m_limitTimerFired = false;
    bool m_minimumDisplayElapsed = false;
    bool m_initializationComplete = false;
    bool m_initializationTimedOut = false;
    bool m_waitingForInitialization = false;
    bool m_showIntro = true;
    bool m_finished = false;
    QString m_upgradeStatus;
    std::optional<qint64> m_dismissedAt;
    /// When the scene was first on screen; the scene's time counts from here.
    std::optional<qint64> m_sceneShownAt;
    bool m_awaitsScene = false;
    qint64 m_lastTick = 0;
    double m_introOpacity = 1;
    SplashIntroVisualState m_visual;
};
