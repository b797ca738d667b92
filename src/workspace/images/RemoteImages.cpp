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
        answer(waiting, {});
}

void RemoteImages::answer(const QList<Promise> &waiting, const FetchedImage &fetched)
{
    for (const Promise &promise : waiting) {
        promise->addResult(fetched);
        promise->finish();
    }
}

QFuture<QByteArray> RemoteImages::fetch(const QString &url)
{
    return fetchWithReason(url).then([](const FetchedImage &fetched) { return fetched.bytes; });
}

QFuture<FetchedImage> RemoteImages::fetchWithReason(const QString &url)
{
    if (!ImageFiles::isWebAddress(QUrl(url)))
        return QtFuture::makeReadyFuture(FetchedImage());
    QMutexLocker lock(&m_mutex);
    if (const QByteArray *bytes = m_fetched.object(url))
        return QtFuture::makeReadyFuture(FetchedImage{.bytes = *bytes});
    // A future of its own for every caller: a future takes one continuation only.
    auto promise = std::make_shared<QPromise<FetchedImage>>();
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
    // A failure is kept by no one here: the image stays unavailable and a later view may ask again.
    FetchedImage image;
    try {
        // The destructor answers the waiting promises when this one goes away meanwhile.
        const HttpResult fetched = co_await m_lifetime.guard(m_http.get(QUrl(url)));
        if (fetched.isSuccess())
            image.bytes = fetched.body;
        else
            image.failure = QStringLiteral("图片下载失败：HTTP %1").arg(fetched.status);
    } catch (const NetworkFailure &) {
        image.failure = QStringLiteral("图片下载失败：网络错误。"); // Qt's own text names the address
    } catch (const Failure &failure) {
        image.failure = failure.message();
    } catch (const std::exception &) {
    }
    QList<Promise> waiting;
    {
        QMutexLocker lock(&m_mutex);
        waiting = m_waiting.take(url);
        if (!image.bytes.isEmpty() && generation == m_generation)
            m_fetched.insert(url, new QByteArray(image.bytes), image.bytes.size());
    }
    answer(waiting, image);
}
