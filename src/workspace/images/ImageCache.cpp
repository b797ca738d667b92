#include "ImageCache.h"

#include "ImageFiles.h"
#include "ImageLimits.h"
#include "RemoteImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QString kScheme = QStringLiteral("image://velora/");
/// What a view says of an image that could not be fetched or read, when nothing more is known.
const QString kUnavailable = QStringLiteral("无法加载图片");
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

/// The key of the image a decoded copy's name ("{key}@{w}x{h}") is of, without its corners.
QString shownImageOf(const QString &decodedName)
{
    return splitRounded(decodedName.left(decodedName.lastIndexOf(QLatin1Char('@')))).first;
}
} // namespace

// Decoded pictures are held up to 64 MB (some seventy tiles); views keep their own copy of what is on screen.
// Failures are kept for the last few hundred images, long enough for the view that asked to read why.
ImageCache::ImageCache()
    : m_decoded(64 * 1024 * 1024), m_failures(256), m_remote(std::make_unique<RemoteImages>())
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
    for (const quint64 key : keys) {
        if (!previous.contains(key))
            ++m_holders[key];
    }
    QList<quint64> dropped;
    for (const quint64 key : previous) {
        if (!keys.contains(key))
            dropped.append(key);
    }
    if (!keys.isEmpty())
        m_owners.insert(owner, std::move(keys));
    releaseUnheld(dropped);
}

void ImageCache::releaseUnheld(const QList<quint64> &candidates)
{
    // Each candidate lost one holder; what no owner holds any more goes with its decoded copies. Keys made by
    // sourceFor() and not (or no longer) held by anyone stay until a retain() drops them, as before.
    for (const quint64 key : candidates) {
        const auto holders = m_holders.find(key);
        if (holders != m_holders.end() && --*holders > 0)
            continue;
        if (holders != m_holders.end())
            m_holders.erase(holders);
        const QByteArray bytes = m_bytes.take(key);
        m_keys.remove({bytes.constData(), bytes.size()});
        for (const QString &decoded : m_decodedOfBuffer.take(key))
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

QByteArray ImageCache::storedBytesOf(const QString &key, QSize requestedSize) const
{
    bool ok = false;
    const qint64 imageId = key.mid(kStoredPrefix.size()).toLongLong(&ok);
    if (!ok)
        return {};
    const bool small = requestedSize.isValid() && requestedSize.width() <= kThumbnailBox.width() &&
                       requestedSize.height() <= kThumbnailBox.height();
    QFuture<QByteArray> making;
    if (small) {
        QMutexLocker lock(&m_mutex);
        making = m_thumbnailsMaking.value(imageId);
    }
    if (making.isValid()) {
        // Runs the making here when no thread has started it yet, so waiting never holds up the pool.
        making.waitForFinished();
        if (!making.result().isEmpty())
            return making.result();
    }
    QReadLocker inUse(&m_storedInUse);
    StoredImages stored;
    {
        QMutexLocker lock(&m_mutex);
        stored = m_stored;
    }
    if (!stored.readBytes)
        return {};
    if (!small || !stored.readThumbnail)
        return stored.readBytes(imageId).value_or(QByteArray());
    if (std::optional<QByteArray> thumbnail = stored.readThumbnail(imageId))
        return *thumbnail;
    // The first time the image is shown small: its thumbnail is made once and kept beside it.
    const QByteArray bytes = stored.readBytes(imageId).value_or(QByteArray());
    const QByteArray thumbnail = makeThumbnail(bytes);
    if (thumbnail.isEmpty())
        return bytes; // no picture: their decode tells why, from the header alone for one beyond the limits
    if (stored.keepThumbnail)
        stored.keepThumbnail(imageId, thumbnail);
    return thumbnail;
}

void ImageCache::prepareThumbnail(qint64 imageId, QByteArray bytes)
{
    QMutexLocker lock(&m_mutex);
    if (m_thumbnailsMaking.contains(imageId))
        return;
    m_thumbnailsMaking.insert(imageId, QtConcurrent::run(&m_pool, [this, imageId, bytes = std::move(bytes)] {
                                  const QByteArray thumbnail = makeThumbnail(bytes);
                                  {
                                      QReadLocker inUse(&m_storedInUse);
                                      StoredImages stored;
                                      {
                                          QMutexLocker guard(&m_mutex);
                                          stored = m_stored;
                                      }
                                      if (!thumbnail.isEmpty() && stored.keepThumbnail)
                                          stored.keepThumbnail(imageId, thumbnail);
                                  }
                                  QMutexLocker guard(&m_mutex);
                                  m_thumbnailsMaking.remove(imageId); // kept in the store by now
                                  return thumbnail;
                              }));
}

QByteArray ImageCache::makeThumbnail(const QByteArray &bytes)
{
    const QImage image = decodeAtSize(bytes, kThumbnailBox);
    if (image.isNull())
        return {};
    const QSize covering = image.size().scaled(kThumbnailBox, Qt::KeepAspectRatioByExpanding);
    const QImage small = covering.width() < image.width()
                             ? image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             : image;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (small.hasAlphaChannel())
        small.save(&buffer, "PNG");
    else
        small.save(&buffer, "JPEG", 90);
    return encoded;
}

QImage ImageCache::decodeAtSize(const QByteArray &bytes, const QSize &requestedSize)
{
    // A header announcing more than the limit is refused before any pixel is allocated: formats that cannot
    // scale while decoding would build the whole picture first.
    if (ImageLimits::oversizedPicture(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    // The same bound for what the header does not tell (frames, colour depth): in MB, as the reader counts.
    reader.setAllocationLimit(int(ImageLimits::kMaxPixels * 4 / (1024 * 1024)) + 1);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (requestedSize.isValid() && full.isValid() &&
        (full.width() > requestedSize.width() || full.height() > requestedSize.height())) {
        // Scale while decoding where the format supports it (JPEG), so a 4K image never exists at full size.
        reader.setScaledSize(full.scaled(requestedSize, Qt::KeepAspectRatioByExpanding));
    }
    return reader.read();
}

QString ImageCache::failureText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return kUnavailable;
    if (const std::optional<QSize> size = ImageLimits::oversizedPicture(bytes)) {
        return QStringLiteral("图片过大（%1），不予显示：%2×%3 像素")
            .arg(ImageLimits::limitsText())
            .arg(size->width())
            .arg(size->height());
    }
    return QStringLiteral("图片无法读取（不是图片数据，或已损坏）");
}

QString ImageCache::failureOfSource(const QUrl &source) const
{
    // The key as the engine hands it to the image provider: the address after "image://velora/".
    return failureOf(source.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1));
}

QString ImageCache::failureOf(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    const QString *failure = m_failures.object(splitRounded(key).first);
    return failure ? *failure : kUnavailable;
}

QImage ImageCache::roundedToFill(const QImage &image, const QSize &size, int radiusPx)
{
    if (image.isNull() || size.isEmpty())
        return image;
    // A picture smaller than the frame is framed at its own size (the view enlarges it), so its copy costs
    // what the picture does, not what the frame would.
    QSize frame = size;
    if (image.width() < size.width() || image.height() < size.height())
        frame = size.scaled(image.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const double radius = radiusPx * double(frame.width()) / size.width();
    const QSize covering = image.size().scaled(frame, Qt::KeepAspectRatioByExpanding);
    QBrush picture(image.size() == covering
                       ? image
                       : image.scaled(covering, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    picture.setTransform(QTransform::fromTranslate(-(covering.width() - frame.width()) / 2.0,
                                                   -(covering.height() - frame.height()) / 2.0));
    QImage rounded(frame, QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    // Filled as a shape rather than clipped, so the corners are antialiased.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(picture);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), frame), radius, radius);
    return rounded;
}

QString ImageCache::roundedSource(const QString &source, int radiusPx)
{
    if (!source.startsWith(kScheme))
        return source;
    return kScheme + kRoundedPrefix + QString::number(radiusPx) + QLatin1Char('/') +
           source.mid(kScheme.size());
}

void ImageCache::setStoredImages(StoredImages stored)
{
    QWriteLocker inUse(&m_storedInUse); // the reads and writes in flight end first
    QMutexLocker lock(&m_mutex);
    m_stored = std::move(stored);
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

QFuture<FetchedImage> ImageCache::fetchRemoteWithReason(const QString &url)
{
    return m_remote->fetchWithReason(url);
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
                                 int radius, const std::function<bool()> &stillValid,
                                 std::optional<quint64> buffer, const QString &whyNoBytes)
{
    QImage image = bytes.isEmpty() ? QImage() : decodeAtSize(bytes, requestedSize);
    if (radius > 0 && requestedSize.isValid())
        image = roundedToFill(image, requestedSize, radius);
    QMutexLocker lock(&m_mutex);
    if (image.isNull()) {
        m_failures.insert(
            shownImageOf(cacheKey),
            new QString(bytes.isEmpty() && !whyNoBytes.isEmpty() ? whyNoBytes : failureText(bytes)));
    }
    if (!image.isNull() && stillValid()) {
        m_decoded.insert(cacheKey, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), INT_MAX)));
        if (buffer)
            m_decodedOfBuffer[*buffer].append(cacheKey);
    }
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
        return m_remote->fetchWithReason(url)
            .then(&m_pool,
                  [this, cacheKey, requestedSize, radius = radius,
                   remoteGeneration](const FetchedImage &fetched) {
                      return decodeAndKeep(
                          fetched.bytes, cacheKey, requestedSize, radius,
                          [&] {
                              return m_remoteGeneration == remoteGeneration; // not forgotten meanwhile
                          },
                          std::nullopt, fetched.failure);
                  })
            .onCanceled([] { return QImage(); });
    }
    if (imageKey.startsWith(kStoredPrefix)) {
        return QtConcurrent::run(&m_pool,
                                 [this, imageKey = imageKey, radius = radius, requestedSize, cacheKey] {
                                     return decodeAndKeep(storedBytesOf(imageKey, requestedSize), cacheKey,
                                                          requestedSize, radius, [] { return true; });
                                 });
    }
    return QtConcurrent::run(&m_pool, [this, imageKey = imageKey, radius = radius, requestedSize, cacheKey] {
        const quint64 buffer = imageKey.toULongLong();
        return decodeAndKeep(
            bytesOf(imageKey), cacheKey, requestedSize, radius,
            [&] { return m_bytes.contains(buffer); }, // not released meanwhile
            buffer);
    });
}
