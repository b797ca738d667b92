#include "DatabaseWorker.h"

#include "Failure.h"
#include "Logging.h"

DatabaseWorker::DatabaseWorker() : m_thread([this] { loop(); }) {}

DatabaseWorker::~DatabaseWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DatabaseWorker::logFailure(const std::exception_ptr &error)
{
    qCWarning(lcDb).noquote() << "A store job failed:" << failureText(error);
}

void DatabaseWorker::enqueue(std::function<void(SqliteDatabase &)> job, Queue &lane)
{
    {
        std::lock_guard lock(m_mutex);
        lane.push_back(std::move(job));
        if (&lane == &m_jobs)
            m_lastForeground = std::chrono::steady_clock::now();
    }
    m_wake.notify_one();
}

void DatabaseWorker::loop()
{
    while (true) {
        std::function<void(SqliteDatabase &)> job;
        bool foreground = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty() || !m_idleJobs.empty(); });
            // Background work waits while jobs keep coming (and not at all once the worker is stopping).
            while (m_jobs.empty() && !m_idleJobs.empty() && !m_stopping &&
                   m_wake.wait_until(lock, m_lastForeground + kQuietMs) == std::cv_status::no_timeout) {
            }
            foreground = !m_jobs.empty();
            Queue &lane = foreground ? m_jobs : m_idleJobs;
            if (lane.empty()) {
                m_database.close();
                return; // stopping, and every queued job has run
            }
            job = std::move(lane.front());
            lane.pop_front();
        }
        job(m_database);
        if (foreground) {
            // The screen that waited for it may queue its next job in a moment.
            std::lock_guard lock(m_mutex);
            m_lastForeground = std::chrono::steady_clock::now();
        }
    }
}
