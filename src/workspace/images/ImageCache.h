#pragma once

#include <QByteArray>
#include <QCache>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QReadWriteLock>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class RemoteImages;
struct FetchedImage;

/// The one owner of the image bytes the screens show and of their decoded copies.
///
/// Every byte buffer a view shows gets a key of its own ("image://velora/{key}"). The cache keeps a
/// reference to the buffer for as long as the key is in use, so the buffer cannot be freed and its memory
/// reused under the same key, and keys are never handed out twice: a key always names the same pixels,
/// which is what lets the decoded copies here and in Qt's own pixmap cache be reused safely.
///
/// Images known only by their web address are shown from bytes the cache fetches itself and keeps in memory,
/// never through a disk cache: what the user deletes leaves no copy in a file.
///
/// The cache is made and used on the UI thread, except decode(), which runs its work on the cache's own
/// threads. The destructor waits for decodes still running, so nothing they touch goes away under them.
class ImageCache
{
public:
    ImageCache();
    ~ImageCache();
    ImageCache(const ImageCache &) = delete;
    ImageCache &operator=(const ImageCache &) = delete;

    /// "image://velora/{key}" for this buffer; registers it when it is new. The key stays the same while
    /// the buffer is held.
    QString sourceFor(const QByteArray &bytes);

    /// Holds exactly `shown` for `owner` (a live object; it passes an empty list before it goes); buffers
    /// that were held for it and are now held by nobody are released, and their keys are never used again.
    void retain(const void *owner, const QList<QByteArray> &shown);

    /// The bytes of `key` decoded to fit `requestedSize` (full size when invalid), on a worker thread; a
    /// null image when the key is unknown or the bytes are not an image.
    QFuture<QImage> decode(const QString &key, QSize requestedSize);

    /// Why the last decode of `key` (at any size, with or without corners) gave a null image, in the user's
    /// words.
    QString failureOf(const QString &key) const;
    /// The same for the picture a view shows at `source` ("image://velora/…").
    QString failureOfSource(const QUrl &source) const;
    /// Why `bytes` give no picture: none fetched, a picture beyond ImageLimits (with its size), or no image.
    static QString failureText(const QByteArray &bytes);

    /// Decodes `bytes` scaled to cover `requestedSize` (keeping proportions); full size when none is asked.
    /// A null image, allocating nothing, for a picture beyond ImageLimits.
    static QImage decodeAtSize(const QByteArray &bytes, const QSize &requestedSize);

    /// `source` as a frame with rounded corners shows it: cropped around its centre to exactly the size a
    /// view asks for, with transparent corners of `radiusPx` decoded pixels. Sources from elsewhere (URLs)
    /// are returned as they are.
    static QString roundedSource(const QString &source, int radiusPx);
    /// `image` cropped around its centre to fill `size`, its corners cleared outside a radius of `radiusPx`.
    static QImage roundedToFill(const QImage &image, const QSize &size, int radiusPx);

    /// How the cache reaches the images still in the store; each function runs on the cache's threads, which
    /// may wait for the store's thread (the UI thread never does).
    struct StoredImages
    {
        /// The bytes of a stored generated image; nullopt when it has none.
        std::function<std::optional<QByteArray>(qint64 imageId)> readBytes;
        /// The small copy kept beside it; nullopt while none was made.
        std::function<std::optional<QByteArray>(qint64 imageId)> readThumbnail;
        /// Keeps a small copy made from its bytes.
        std::function<void(qint64 imageId, QByteArray thumbnail)> keepThumbnail;
    };
    /// Lets "image://velora/history/{id}" name an image still in the store: what a view asks for is read
    /// only then and dropped once decoded. A view that asks for at most the thumbnail's size gets the small
    /// copy kept beside the image, made from the whole picture the first time; a larger view decodes the
    /// whole picture. An image row never changes its bytes (a rewrite gives new ids), so the id names the
    /// same pixels for as long as it exists.
    /// Waits for the reads and writes running through the functions it replaces, so that their store may go
    /// once empty ones have been set.
    void setStoredImages(StoredImages stored);
    /// Makes the thumbnail of the stored image `imageId` from `bytes`, its bytes in hand as it is stored, and
    /// keeps it beside the image; a view that asks for it meanwhile waits for it instead of reading the whole
    /// picture back. Does nothing while one is being made for it.
    void prepareThumbnail(qint64 imageId, QByteArray bytes);
    /// The box a thumbnail covers (keeping proportions): twice the largest tile, card or strip picture.
    static constexpr QSize kThumbnailBox{520, 440};
    /// `bytes` as a thumbnail: the picture scaled to cover kThumbnailBox (never enlarged), as JPEG, or PNG
    /// when it has transparency; empty when the bytes are not an image.
    static QByteArray makeThumbnail(const QByteArray &bytes);
    /// "image://velora/history/{id}".
    static QString sourceForStored(qint64 imageId);

    /// "image://velora/url/{address}" for an image known only by its address; empty for an address that is
    /// not http or https, which is never opened.
    static QString sourceForUrl(const QString &url);
    /// The bytes at a web address, fetched once for every view and flow that asks (see RemoteImages);
    /// empty when they could not be fetched.
    QFuture<QByteArray> fetchRemote(const QString &url);
    /// As fetchRemote(), and when it fails, why (see RemoteImages::fetchWithReason()).
    QFuture<FetchedImage> fetchRemoteWithReason(const QString &url);
    /// Drops the fetched images and their decoded copies, once the messages that showed them may be gone.
    void forgetRemote();

    /// Number of buffers held (for tests).
    qsizetype heldCount() const;

private:
    using BufferId = std::pair<const char *, qsizetype>;

    quint64 keyOf(const QByteArray &bytes); // with m_mutex held
    QByteArray bytesOf(const QString &key) const;
    /// The bytes of the stored image `key` names ("history/{id}"), or its thumbnail when that is enough for
    /// `requestedSize`.
    QByteArray storedBytesOf(const QString &key, QSize requestedSize) const;
    void releaseUnheld(const QList<quint64> &candidates); // with m_mutex held
    /// Decodes `bytes` for `cacheKey` and keeps the result unless `stillValid` (run with m_mutex held) says
    /// the image was released meanwhile.
    /// `buffer`: the held buffer the bytes are, whose copies go when it is released.
    /// `whyNoBytes`: why `bytes` are empty, when their source knows (a failed fetch by address).
    QImage decodeAndKeep(const QByteArray &bytes, const QString &cacheKey, QSize requestedSize, int radius,
                         const std::function<bool()> &stillValid, std::optional<quint64> buffer = {},
                         const QString &whyNoBytes = {});

    mutable QMutex m_mutex;
    quint64 m_nextKey = 1;
    QHash<quint64, QByteArray> m_bytes;
    QHash<BufferId, quint64> m_keys;
    QHash<const void *, QSet<quint64>> m_owners;
    QHash<quint64, int> m_holders;                 // how many owners hold each buffer
    QCache<QString, QImage> m_decoded;             // "{key}@{w}x{h}"; cost: bytes of the decoded image
    QHash<quint64, QStringList> m_decodedOfBuffer; // names in m_decoded of each held buffer's copies
    QCache<QString, QString> m_failures;           // why the decodes of an image key gave nothing
    StoredImages m_stored;
    mutable QReadWriteLock m_storedInUse; // read while m_stored's functions run, written to replace them
    QHash<qint64, QFuture<QByteArray>> m_thumbnailsMaking; // by prepareThumbnail()
    quint64 m_remoteGeneration = 0;                        // raised by forgetRemote()
    std::unique_ptr<RemoteImages> m_remote;

    QThreadPool m_pool; // last: its threads end before the members above go
};
