#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>

/// Whether decoration that loops (the composer's glow and frame light) should move: only while the
/// application is active and the user has done something in the last few seconds. An idle window then
/// draws nothing and costs no processor time.
class AmbientMotion : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(int idleAfterMs READ idleAfterMs WRITE setIdleAfterMs NOTIFY idleAfterMsChanged)

public:
    /// Three passes of the frame light.
    static constexpr int kIdleAfterMs = 3 * 2200;

    explicit AmbientMotion(QObject *parent = nullptr);
    ~AmbientMotion() override;

    bool running() const { return m_active && m_recentInput; }
    int idleAfterMs() const { return m_idle.interval(); }
    void setIdleAfterMs(int ms);

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void runningChanged();
    void idleAfterMsChanged();

private:
    void update(bool active, bool recentInput);

    QTimer m_idle;
    bool m_active = false;
    bool m_recentInput = true;
};
