#pragma once

#include "SqliteDatabase.h"

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>

/// Owns the SQLite connection on a thread of its own and runs jobs on it one at a time, in order.
///
/// A job receives the connection and returns a value (or throws); the caller gets a QFuture to await.
/// A transaction is one job, so no other statement can interleave with it.
class DatabaseWorker
{
public:
    DatabaseWorker();
    /// Finishes the queued jobs, then closes the connection.
    ~DatabaseWorker();

    template<typename Job>
    auto run(Job job) -> QFuture<std::invoke_result_t<Job, SqliteDatabase &>>
    {
        using Result = std::invoke_result_t<Job, SqliteDatabase &>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            m_context,
            [this, promise, job = std::move(job)]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>)
                        job(m_database);
                    else
                        promise->addResult(job(m_database));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }

private:
    QThread m_thread;
    QObject *m_context;
    SqliteDatabase m_database; // touched only by jobs, on m_thread
};
