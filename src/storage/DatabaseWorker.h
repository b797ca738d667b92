#pragma once

#include "SqliteDatabase.h"

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

/// Owns the SQLite connection on a thread of its own and runs jobs on it one at a time, in order (background
/// work after them).
///
/// A job receives the connection and returns a value (or throws); the caller gets a QFuture to await.
/// A transaction is one job, so no other statement can interleave with it. The queue is a plain
/// mutex-guarded list rather than an event loop, so the worker also shuts down cleanly after the
/// application object is gone (the shared store lives until static destruction).
class DatabaseWorker
{
public:
    DatabaseWorker();
    /// Finishes the queued jobs, then closes the connection.
    ~DatabaseWorker();

    /// A screen waits for these: they run in order, before any job queued with runWhenIdle().
    template <typename Job> auto run(Job job) -> QFuture<std::invoke_result_t<Job, SqliteDatabase &>>
    {
        return queue(std::move(job), m_jobs);
    }

    /// Background work: runs only when no job of run() has been queued or ended for kQuietMs, so a burst of
    /// jobs that a screen awaits one after another (start-up reads six) is not slowed by it between them.
    template <typename Job> auto runWhenIdle(Job job) -> QFuture<std::invoke_result_t<Job, SqliteDatabase &>>
    {
        return queue(std::move(job), m_idleJobs);
    }

    /// How long the worker waits for further jobs before it takes background work.
    static constexpr std::chrono::milliseconds kQuietMs{30};

private:
    using Queue = std::deque<std::function<void(SqliteDatabase &)>>;

    template <typename Job>
    auto queue(Job job, Queue &lane) -> QFuture<std::invoke_result_t<Job, SqliteDatabase &>>
    {
        using Result = std::invoke_result_t<Job, SqliteDatabase &>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto future = promise->future();
        promise->start();
        enqueue(
            [promise, job = std::move(job)](SqliteDatabase &database) mutable {
                try {
                    if constexpr (std::is_void_v<Result>)
                        job(database);
                    else
                        promise->addResult(job(database));
                } catch (...) {
                    logFailure(std::current_exception());
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            lane);
        return future;
    }

    /// Every failed job leaves a line in the store's log category, whoever awaits (or drops) its future.
    static void logFailure(const std::exception_ptr &error);
    void enqueue(std::function<void(SqliteDatabase &)> job, Queue &lane);
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    Queue m_jobs;
    Queue m_idleJobs;
    /// When a job of m_jobs was last queued or ended.
    std::chrono::steady_clock::time_point m_lastForeground;
    bool m_stopping = false;
    SqliteDatabase m_database; // touched only by jobs, on m_thread
    std::thread m_thread;      // last: starts after everything it uses exists
};
