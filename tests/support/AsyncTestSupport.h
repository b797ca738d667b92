#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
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
template <typename T>
QCoro::Task<> storeOutcome(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error,
                           bool *done)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline QCoro::Task<> storeOutcome(QCoro::Task<> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

inline void spinUntil(const bool &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done) {
        if (deadline.hasExpired())
            throw std::runtime_error("awaitTask: deadline passed");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}
} // namespace detail

/// Runs a coroutine to completion with a deadline (QCoro's waitFor has none and hangs on a throw).
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000)
{
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto runner = detail::storeOutcome(std::move(task), &error, &done);
        detail::spinUntil(done, timeoutMs);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto runner = detail::storeOutcome(std::move(task), &value, &error, &done);
        detail::spinUntil(done, timeoutMs);
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

/// Processes events until `condition` holds or the deadline passes; returns whether it holds.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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
