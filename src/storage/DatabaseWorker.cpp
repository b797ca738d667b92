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

void DatabaseWorker::enqueue(std::function<void(SqliteDatabase &)> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void DatabaseWorker::loop()
{
    while (true) {
        std::function<void(SqliteDatabase &)> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                m_database.close();
                return; // stopping, and every queued job has run
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job(m_database);
    }
}
