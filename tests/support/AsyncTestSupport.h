#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>

/// Runs the event loop until `future` finishes (or the deadline passes) and returns its result,
/// rethrowing what the job threw.
template <typename T> T awaitFuture(QFuture<T> future, int timeoutMs = 20000)
{
    if (!future.isFinished()) {
        // An event loop that ends the moment the future does, so timings are not rounded up to a poll.
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
        if (!future.isFinished())
            throw std::runtime_error("awaitFuture: deadline passed");
    }
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

namespace detail {
/// The end of a task being awaited: set by the task's runner, which also ends the loop waiting for it.
struct Completion
{
    bool done = false;
    QEventLoop *loop = nullptr;

    void finish()
    {
        done = true;
        if (loop)
            loop->quit();
    }
};

template <typename T>
QCoro::Task<> storeOutcome(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error,
                           Completion *completion)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    completion->finish();
}

inline QCoro::Task<> storeOutcome(QCoro::Task<> task, std::exception_ptr *error, Completion *completion)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    completion->finish();
}

/// Sleeps in an event loop until the task ends, as an application's UI thread would: a loop that polls
/// instead would keep a core busy and compete with the very work being awaited.
inline void waitFor(Completion &completion, int timeoutMs)
{
    if (completion.done)
        return;
    QEventLoop loop;
    completion.loop = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    completion.loop = nullptr;
    if (!completion.done)
        throw std::runtime_error("awaitTask: deadline passed");
}
} // namespace detail

/// Runs a coroutine to completion with a deadline (QCoro's waitFor has none and hangs on a throw).
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    detail::Completion completion;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::storeOutcome(std::move(task), &error, &completion);
        detail::waitFor(completion, timeoutMs);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto runner = detail::storeOutcome(std::move(task), &value, &error, &completion);
        detail::waitFor(completion, timeoutMs);
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

/// Processes events until `condition` holds or the deadline passes; returns whether it holds. Between events
/// the thread sleeps; a short tick still looks again at conditions that change without an event here (another
/// thread's or process's doing).
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(5);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

/// The message of the exception `expression` throws, or a marker when it throws nothing.
#define VELORA_THROWN_TEXT(expression)                                                                       \
    [&]() -> QString {                                                                                       \
        try {                                                                                                \
            (void)(expression);                                                                              \
        } catch (const std::exception &error) {                                                              \
            return QString::fromUtf8(error.what());                                                          \
        }                                                                                                    \
        return QStringLiteral("<nothing thrown>");                                                           \
    }()
