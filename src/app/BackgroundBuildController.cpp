/*
 * Runs a zero-interval timer only while objects are incubating: each tick builds for one slice,
 * and the timer stops once none are left.
 */
#include "BackgroundBuildController.h"

#include <QTimerEvent>

void BackgroundBuildController::incubatingObjectCountChanged(int count)
{
    if (count > 0 && m_timer == 0)
        m_timer = startTimer(0);
}

void BackgroundBuildController::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QObject::timerEvent(event);
    incubateFor(m_sliceMs);
    if (incubatingObjectCount() == 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}
