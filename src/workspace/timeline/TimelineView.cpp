/*
 * Derives what the screen shows around the messages from the timeline's state, keeping no copy of
 * its own. Scrolling goes the other way: scrolledNearTop turns a position into a request for an
 * older page, and the timeline's signals then refresh the pill.
 */
#include "TimelineView.h"

#include "ImageCache.h"
#include "Timeline.h"

TimelineView::TimelineView(Timeline &timeline, GenerationQueue &queue, const ImageCache &images,
                           QObject *parent)
    : QObject(parent), m_timeline(timeline), m_queue(queue), m_images(images)
{
    connect(&timeline, &Timeline::stateChanged, this, &TimelineView::olderPillChanged);
    // The pill shows over messages only, so it also follows the timeline filling and emptying.
    const MessageListModel *messages = timeline.model();
    // Replacing the whole page is covered by stateChanged, which Timeline::showPage emits once the
    // new messages are in.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(messages, signal, this, &TimelineView::olderPillChanged);
}

bool TimelineView::olderPillVisible() const
{
    return !m_timeline.messages().isEmpty() &&
           (m_timeline.hasMoreMessages() || m_timeline.isLoadingOlderMessages());
}

QString TimelineView::olderPillText() const
{
    return m_timeline.isLoadingOlderMessages() ? QStringLiteral("正在载入更早消息")
                                               : QStringLiteral("上滑可载入更早消息");
}

// Can be called for each scroll step, as calls made while a page is loading do nothing.
void TimelineView::scrolledNearTop(double offsetFromTop)
{
    // The timeline asks for an older page when it is within 220 of its top.
    if (offsetFromTop <= 220 && !m_timeline.isLoadingOlderMessages() && m_timeline.hasMoreMessages() &&
        !m_timeline.messages().isEmpty())
        m_timeline.loadOlderMessages();
}

QString TimelineView::imageFailureText(const QUrl &source) const
{
    return m_images.failureOfSource(source);
}

QString TimelineView::elapsedText(int seconds)
{
    if (seconds < 10)
        return {};
    if (seconds < 60)
        return QStringLiteral("已用时 %1 秒").arg(seconds);
    // 125 seconds give 2 minutes and a remainder of 5, padded to "05".
    return QStringLiteral("已用时 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
