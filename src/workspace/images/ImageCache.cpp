#include "ImageCache.h"

#include "ImageFiles.h"
#include "RemoteImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString kScheme = QStringLiteral("image://velora/");
/// Keys of images still in the store: "history/{id}".
const QLatin1String kStoredPrefix("history/");
/// Keys of images known by their web address: "url/{address in Base64url}".
const QLatin1String kUrlPrefix("url/");
constexpr auto kUrlEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
/// Keys of rounded copies: "rounded/{radius}/{key of the image}".
const QLatin1String kRoundedPrefix("rounded/");

/// The image a key names and the corner radius it is drawn with (0: as it is).
std::pair<QString, int> splitRounded(const QString &key)
{
    if (!key.startsWith(kRoundedPrefix))
        return {key, 0};
    const qsizetype slash = key.indexOf(QLatin1Char('/'), kRoundedPrefix.size());
    const int radius = key.mid(kRoundedPrefix.size(), slash - kRoundedPrefix.size()).toInt();
    return {slash < 0 ? QString() : key.mid(slash + 1), std::max(0, radius)};
}
} // namespace

ImageCache::ImageCache() : m_decoded(256 * 1024 * 1024), m_remote(std::make_unique<RemoteImages>())
{
    m_pool.setMaxThreadCount(2);
}

ImageCache::~ImageCache()
{
    m_remote.reset(); // answers its waiters while the pool can still take their decodes
    m_pool.clear();
    m_pool.waitForDone();
}

quint64 ImageCache::keyOf(const QByteArray &bytes)
{
    const BufferId id{bytes.constData(), bytes.size()};
    if (const auto it = m_keys.constFind(id); it != m_keys.constEnd())
        return *it;
    const quint64 key = m_nextKey++;
    m_keys.insert(id, key);
    m_bytes.insert(key, bytes);
    return key;
}

QString ImageCache::sourceFor(const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    return kScheme + QString::number(keyOf(bytes));
}

void ImageCache::retain(const void *owner, const QList<QByteArray> &shown)
{
    QMutexLocker lock(&m_mutex);
    QSet<quint64> keys;
    for (const QByteArray &bytes : shown)
        keys.insert(keyOf(bytes));
    const QSet<quint64> previous = m_owners.take(owner);
    if (!keys.isEmpty())
        m_owners.insert(owner, keys);
    releaseUnheld(previous);
}

void ImageCache::releaseUnheld(const QSet<quint64> &candidates)
{
    QStringList released; // prefixes of their decoded copies
    for (const quint64 key : candidates) {
        const bool held = std::any_of(m_owners.cbegin(), m_owners.cend(),
                                      [key](const QSet<quint64> &keys) { return keys.contains(key); });
        if (held)
            continue;
        const QByteArray bytes = m_bytes.take(key);
        m_keys.remove({bytes.constData(), bytes.size()});
        released.append(QString::number(key) + u'@');
    }
    if (released.isEmpty())
        return;
    for (const QString &decoded : m_decoded.keys()) {
        if (std::any_of(released.cbegin(), released.cend(),
                        [&](const QString &prefix) { return decoded.startsWith(prefix); }))
            m_decoded.remove(decoded);
    }
}

qsizetype ImageCache::heldCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes.size();
}

QByteArray ImageCache::bytesOf(const QString &key) const
{
    bool ok = false;
    const quint64 number = key.toULongLong(&ok);
    QMutexLocker lock(&m_mutex);
    return ok ? m_bytes.value(number) : QByteArray();
}

QByteArray ImageCache::storedBytesOf(const QString &key) const
{
    bool ok = false;
    const qint64 imageId = key.mid(kStoredPrefix.size()).toLongLong(&ok);
    StoredImageReader read;
    {
        QMutexLocker lock(&m_mutex);
        read = m_readStored;
    }
    // This worker thread waits for the store's thread; the UI thread never does.
    return ok && read ? read(imageId).value_or(QByteArray()) : QByteArray();
}

QImage ImageCache::decodeAtSize(const QByteArray &bytes, const QSize &requestedSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (requestedSize.isValid() && full.isValid() &&
        (full.width() > requestedSize.width() || full.height() > requestedSize.height())) {
        // Scale while decoding where the format supports it (JPEG), so a 4K image never exists at full size.
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

QImage ImageCache::roundedToFill(const QImage &image, const QSize &size, int radiusPx)
{
    if (image.isNull() || size.isEmpty())
        return image;
    const QSize covering = image.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    QBrush picture(image.size() == covering
                       ? image
                       : image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.setTransform(QTransform::fromTranslate(-(covering.width() - size.width()) / 2.0,
                                                   -(covering.height() - size.height()) / 2.0));
    QImage rounded(size, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    // Filled as a shape rather than clipped, so the corners are antialiased.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(picture);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size), radiusPx, radiusPx);
    return rounded;
}

QString ImageCache::roundedSource(const QString &source, int radiusPx)
{
    if (!source.startsWith(kScheme))
        return source;
    return kScheme + kRoundedPrefix + QString::number(radiusPx) + QLatin1Char('/') +
           source.mid(kScheme.size());
}

void ImageCache::setStoredImageReader(StoredImageReader reader)
{
    QMutexLocker lock(&m_mutex);
    m_readStored = std::move(reader);
}

QString ImageCache::sourceForStored(qint64 imageId)
{
    return kScheme + kStoredPrefix + QString::number(imageId);
}

QString ImageCache::sourceForUrl(const QString &url)
{
    if (!ImageFiles::isWebAddress(QUrl(url)))
        return {};
    return kScheme + kUrlPrefix + QString::fromLatin1(url.toUtf8().toBase64(kUrlEncoding));
}

QFuture<QByteArray> ImageCache::fetchRemote(const QString &url)
{
    return m_remote->fetch(url);
}

void ImageCache::forgetRemote()
{
    m_remote->forget();
    QMutexLocker lock(&m_mutex);
    ++m_remoteGeneration;
    for (const QString &decoded : m_decoded.keys()) {
        if (splitRounded(decoded).first.startsWith(kUrlPrefix))
            m_decoded.remove(decoded);
    }
}

QImage ImageCache::decodeAndKeep(const QByteArray &bytes, const QString &cacheKey, QSize requestedSize,
                                 int radius, const std::function<bool()> &stillValid)
{
    QImage image = bytes.isEmpty() ? QImage() : decodeAtSize(bytes, requestedSize);
    if (radius > 0 && requestedSize.isValid())
        image = roundedToFill(image, requestedSize, radius);
    QMutexLocker lock(&m_mutex);
    if (!image.isNull() && stillValid())
        m_decoded.insert(cacheKey, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
    return image;
}

QFuture<QImage> ImageCache::decode(const QString &key, QSize requestedSize)
{
    const QString cacheKey =
        QStringLiteral("%1@%2x%3").arg(key).arg(requestedSize.width()).arg(requestedSize.height());
    quint64 remoteGeneration = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (const QImage *cached = m_decoded.object(cacheKey))
            return QtFuture::makeReadyFuture(*cached);
        remoteGeneration = m_remoteGeneration;
    }
    const auto [imageKey, radius] = splitRounded(key);
    if (imageKey.startsWith(kUrlPrefix)) {
        const QString url = QString::fromUtf8(
            QByteArray::fromBase64(imageKey.mid(kUrlPrefix.size()).toLatin1(), kUrlEncoding));
        return m_remote->fetch(url)
            .then(
                &m_pool,
                [this, cacheKey, requestedSize, radius = radius, remoteGeneration](const QByteArray &bytes) {
                    return decodeAndKeep(bytes, cacheKey, requestedSize, radius, [&] {
                        return m_remoteGeneration == remoteGeneration; // not forgotten meanwhile
                    });
                })
            .onCanceled([] { return QImage(); });
    }
    return QtConcurrent::run(&m_pool, [this, imageKey = imageKey, radius = radius, requestedSize, cacheKey] {
        const bool stored = imageKey.startsWith(kStoredPrefix);
        const QByteArray bytes = stored ? storedBytesOf(imageKey) : bytesOf(imageKey);
        return decodeAndKeep(bytes, cacheKey, requestedSize, radius, [&] {
            return stored || m_bytes.contains(imageKey.toULongLong()); // not released meanwhile
        });
    });
}
