#include "ImageCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString kScheme = QStringLiteral("image://velora/");
}

ImageCache::ImageCache() : m_decoded(256 * 1024 * 1024)
{
    m_pool.setMaxThreadCount(2);
}

ImageCache::~ImageCache()
{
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

QFuture<QImage> ImageCache::decode(const QString &key, QSize requestedSize)
{
    const QString cacheKey =
        QStringLiteral("%1@%2x%3").arg(key).arg(requestedSize.width()).arg(requestedSize.height());
    {
        QMutexLocker lock(&m_mutex);
        if (const QImage *cached = m_decoded.object(cacheKey))
            return QtFuture::makeReadyFuture(*cached);
    }
    return QtConcurrent::run(&m_pool, [this, key, requestedSize, cacheKey] {
        const QByteArray bytes = bytesOf(key);
        const QImage image = bytes.isEmpty() ? QImage() : decodeAtSize(bytes, requestedSize);
        QMutexLocker lock(&m_mutex);
        if (!image.isNull() && m_bytes.contains(key.toULongLong())) { // not released meanwhile
            m_decoded.insert(cacheKey, new QImage(image),
                             int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
        }
        return image;
    });
}
