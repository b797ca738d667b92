#include "ImageProvider.h"

#include "ImageCache.h"
#include "Logging.h"

#include <QFutureWatcher>

namespace {

/// Waits for its decode through a watcher it owns: when the view drops the response, the watcher goes with
/// it and the finished decode touches nothing.
class DecodedImage : public QQuickImageResponse
{
public:
    DecodedImage(const ImageCache &cache, const QString &id, QFuture<QImage> decoding)
    {
        connect(&m_watcher, &QFutureWatcherBase::finished, this, [this, &cache, id] {
            m_image = m_watcher.result();
            if (m_image.isNull()) {
                m_error = cache.failureOf(id);
                qCDebug(lcUi) << "Image" << id << "could not be decoded:" << m_error;
            }
            Q_EMIT finished();
        });
        m_watcher.setFuture(std::move(decoding));
    }
    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

private:
    QFutureWatcher<QImage> m_watcher;
    QImage m_image;
    QString m_error;
};

} // namespace

QQuickImageResponse *ImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new DecodedImage(m_cache, id, m_cache.decode(id, requestedSize));
}
