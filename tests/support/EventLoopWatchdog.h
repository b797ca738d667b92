#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <algorithm>

/// Watches the event loop of the thread that makes it, from then until it goes: a timer due every few
/// milliseconds notes the longest time between two of its turns. Work that stays off the UI thread leaves
/// that gap short however long the work runs; work done on it shows as a gap as long as the work.
///
///     EventLoopWatchdog watchdog;
///     const auto messages = awaitFuture(store.loadMessages(id));
///     QVERIFY2(watchdog.responsive(), qPrintable(watchdog.verdict()));
///
/// The work watched must take clearly longer than the limit, or a stall could hide under it.
class EventLoopWatchdog
{
public:
    /// A stall longer than this is one a person sees (a dozen frames); scheduling on a loaded machine
    /// stays far below it.
    static constexpr qint64 kLimitMs = 200;

    EventLoopWatchdog()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_sinceTurn.start();
        m_timer.start();
    }

    /// The longest time the loop did not turn, up to now (a stall still going on counts).
    qint64 longestGapMs() const { return std::max(m_longest, m_sinceTurn.elapsed()); }
    bool responsive() const { return longestGapMs() <= kLimitMs; }
    QString verdict() const
    {
        return QStringLiteral("the event loop stood still for %1 ms (at most %2 ms allowed)")
            .arg(longestGapMs())
            .arg(kLimitMs);
    }

private:
    void turn() { m_longest = std::max(m_longest, m_sinceTurn.restart()); }

    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longest = 0;
};
