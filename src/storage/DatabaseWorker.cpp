#include "DatabaseWorker.h"

DatabaseWorker::DatabaseWorker() : m_context(new QObject)
{
    m_thread.setObjectName(QStringLiteral("velora-db"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

DatabaseWorker::~DatabaseWorker()
{
    // Queued behind every job already posted, so those finish first.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_database.close();
            m_thread.quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
    delete m_context;
}
