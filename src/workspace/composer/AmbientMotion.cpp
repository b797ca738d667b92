/*
 * Combines two conditions, an active application and recent input, into one running state. An
 * event filter on the application restarts a single-shot timer at each input, and its timeout
 * marks the user as idle.
 */
#include "AmbientMotion.h"

#include <QEvent>
#include <QGuiApplication>

AmbientMotion::AmbientMotion(QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(kIdleAfterMs);
    connect(&m_idle, &QTimer::timeout, this, [this] { update(m_active, false); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { update(state == Qt::ApplicationActive, m_recentInput); });
    qGuiApp->installEventFilter(this);
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Recent input starts out true, so motion may run for one idle period before any input.
    m_idle.start();
}

AmbientMotion::~AmbientMotion()
{
    qGuiApp->removeEventFilter(this);
}

void AmbientMotion::setIdleAfterMs(int ms)
{
    if (ms == m_idle.interval())
        return;
    m_idle.setInterval(ms);
    // Once idle, a new interval must not start the timer; the next input does.
    if (m_recentInput)
        m_idle.start();
    Q_EMIT idleAfterMsChanged();
}

bool AmbientMotion::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::TouchBegin:
    case QEvent::DragEnter:
    case QEvent::InputMethod:
        m_idle.start();
        update(m_active, true);
        break;
    default:
        break;
    }
    // Input is only observed: the event goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

// Both conditions are stored before comparing, so input in an inactive application emits nothing.
void AmbientMotion::update(bool active, bool recentInput)
{
    const bool wasRunning = running();
    m_active = active;
    m_recentInput = recentInput;
    if (running() != wasRunning)
        Q_EMIT runningChanged();
}
