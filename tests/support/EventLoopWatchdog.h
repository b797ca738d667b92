#pragma once

#include <QElapsedTimer>
#include <QFile>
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
/// The work watched must take clearly longer than the limit, or a stall could hide under it. Time the thread
/// stood ready while the machine ran others (its run-queue wait, where the system tells it) is no stall of
/// its own: a loaded machine cannot fail the check, while work on the thread and waits for other threads
/// still count.
class EventLoopWatchdog
{
public:
    /// A stall longer than this is one a person sees (a dozen frames).
    static constexpr qint64 kLimitMs = 200;

    EventLoopWatchdog()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_waitedAtTurnMs = runQueueWaitMs();
        m_sinceTurn.start();
        m_timer.start();
    }

    /// The longest time the loop did not turn, up to now (a stall still going on counts).
    qint64 longestGapMs() const { return std::max(m_longest, currentGapMs()); }
    bool responsive() const { return longestGapMs() <= kLimitMs; }
    QString verdict() const
    {
        return QStringLiteral("the event loop stood still for %1 ms (at most %2 ms allowed)")
            .arg(longestGapMs())
            .arg(kLimitMs);
    }

private:
    void turn()
    {
        m_longest = std::max(m_longest, currentGapMs());
        m_sinceTurn.restart();
        m_waitedAtTurnMs = runQueueWaitMs();
    }

    qint64 currentGapMs() const
    {
        return std::max<qint64>(0, m_sinceTurn.elapsed() - (runQueueWaitMs() - m_waitedAtTurnMs));
    }

    /// How long this thread has waited, ready, for a processor since it began (Linux's schedstat, its
    /// second figure, in nanoseconds); 0 where the system does not say.
    static qint64 runQueueWaitMs()
    {
        QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stats.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> figures = stats.readAll().split(' ');
        return figures.size() >= 2 ? figures[1].toLongLong() / 1'000'000 : 0;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_waitedAtTurnMs = 0;
    qint64 m_longest = 0;
};
