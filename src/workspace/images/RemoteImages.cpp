#include "RemoteImages.h"

#include "FlowGroup.h"
#include "ImageFiles.h"
#include "Logging.h"

#include <QUrl>

#include <qcoro/qcorofuture.h>

RemoteImages::RemoteImages(qsizetype maxBytes) : m_fetched(maxBytes) {}

RemoteImages::~RemoteImages()
{
    // Whoever still waits gets an answer, not a cancelled future.
    QMutexLocker lock(&m_mutex);
    for (const QList<Promise> &waiting : std::as_const(m_waiting))
        answer(waiting, QByteArray());
}

void RemoteImages::answer(const QList<Promise> &waiting, const QByteArray &bytes)
{
    for (const Promise &promise : waiting) {
        promise->addResult(bytes);
        promise->finish();
    }
}

QFuture<QByteArray> RemoteImages::fetch(const QString &url)
{
    if (!ImageFiles::isWebAddress(QUrl(url)))
        return QtFuture::makeReadyFuture(QByteArray());
    QMutexLocker lock(&m_mutex);
    if (const QByteArray *bytes = m_fetched.object(url))
        return QtFuture::makeReadyFuture(*bytes);
    // A future of its own for every caller: a future takes one continuation only.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QList<Promise> &waiting = m_waiting[url];
    waiting.append(promise);
    if (waiting.size() == 1) {
        // Queued: the request starts on this object's thread, after the lock is released.
        QMetaObject::invokeMethod(
            this, [this, url, generation = m_generation] { fireAndForget(run(url, generation), lcNet()); },
            Qt::QueuedConnection);
    }
    return promise->future();
}

void RemoteImages::forget()
{
    QMutexLocker lock(&m_mutex);
    m_fetched.clear();
    ++m_generation;
}

QCoro::Task<> RemoteImages::run(QString url, quint64 generation)
{
    QByteArray bytes;
    try {
        // The destructor answers the waiting promises when this one goes away meanwhile.
        const HttpResult fetched = co_await m_lifetime.guard(m_http.get(QUrl(url)));
        if (fetched.isSuccess())
            bytes = fetched.body;
    } catch (const std::exception &) {
        // Failures are not reported: the image stays unavailable and a later view may ask again.
    }
    QList<Promise> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = m_waiting.take(url);
        if (!bytes.isEmpty() && generation == m_generation)
            m_fetched.insert(url, new QByteArray(bytes), bytes.size());
    }
    answer(waiting, bytes);
}
