#include "TimelineFollower.h"

#include <QTimer>

TimelineFollower::TimelineFollower(QObject *parent) : QObject(parent)
{
    m_animation.setPropertyName("contentY");
    m_animation.setDuration(250);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    // The estimate the animation aimed at may have changed on the way; settle on the real end.
    connect(&m_animation, &QAbstractAnimation::finished, this, &TimelineFollower::schedule);
}

void TimelineFollower::setView(QQuickItem *view)
{
    if (m_view == view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_animation.stop();
    m_view = view;
    m_animation.setTargetObject(view);
    if (view) {
        // Flickable's signals, by name: the class is not public API.
        for (const char *signal : {SIGNAL(contentHeightChanged()), SIGNAL(originYChanged()),
                                   SIGNAL(heightChanged()), SIGNAL(bottomMarginChanged())}) {
            connect(view, signal, this, SLOT(schedule()));
        }
        connect(view, SIGNAL(movementStarted()), this, SLOT(release()));
    }
    Q_EMIT viewChanged();
}

void TimelineFollower::follow(bool animated)
{
    m_animateNext = animated;
    setFollowing(true);
    schedule();
}

void TimelineFollower::release()
{
    m_animation.stop();
    setFollowing(false);
}

void TimelineFollower::setFollowing(bool following)
{
    if (m_following == following)
        return;
    m_following = following;
    Q_EMIT followingChanged();
}

void TimelineFollower::schedule()
{
    // One move per turn of the event loop, after the bindings of this turn have settled.
    if (!m_following || m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        reposition();
    });
}

qreal TimelineFollower::endOffset() const
{
    // The last row's own place is exact once it is built; the list's content height is an estimate from
    // the rows built so far.
    const qreal origin = m_view->property("originY").toReal();
    const qreal top = origin - m_view->property("topMargin").toReal();
    const qreal bottomMargin = m_view->property("bottomMargin").toReal();
    const int count = m_view->property("count").toInt();
    QQuickItem *last = nullptr;
    if (count > 0)
        QMetaObject::invokeMethod(m_view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last),
                                  Q_ARG(int, count - 1));
    const qreal end =
        last ? last->y() + last->height() + bottomMargin - m_view->height()
             : origin + m_view->property("contentHeight").toReal() + bottomMargin - m_view->height();
    return std::max(top, end);
}

void TimelineFollower::reposition()
{
    if (!m_following || !m_view)
        return;
    if (m_animateNext) {
        m_animateNext = false;
        m_animation.stop();
        m_animation.setStartValue(m_view->property("contentY"));
        m_animation.setEndValue(endOffset());
        m_animation.start();
        return;
    }
    if (m_animation.state() == QAbstractAnimation::Running) {
        m_animation.setEndValue(endOffset());
        return;
    }
    // Build the last rows first (the list puts the last one at its very end, without the bottom margin),
    // then leave the margin free below it.
    QMetaObject::invokeMethod(m_view, "positionViewAtEnd");
    m_view->setProperty("contentY", endOffset());
}
