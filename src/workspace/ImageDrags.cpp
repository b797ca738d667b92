/*
 * Turns an image asset into a system drag. drag() finds the bytes, has prepare() decode and write
 * them in the background, wraps the result with mimeDataOf() and then runs the drag. mimeDataFor()
 * takes the same path from bytes at hand, but does the decoding and writing on the calling thread.
 * Both take a new numbered folder from nextFolder() for each file.
 */
#include "ImageDrags.h"

#include "BackgroundTask.h"
#include "ImageCache.h"
#include "ImageDownloadMetadata.h"
#include "LocalStorageService.h"
#include "Logging.h"
#include "StoredImageBytes.h"

#include <QDir>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QPixmap>
#include <QQuickItem>

#include <qcoro/qcorofuture.h>

ImageDrags::ImageDrags(LocalStorageService &storage, ImageCache &images)
    : m_storage(storage), m_images(images)
{}

namespace {

/// A dragged picture, decoded, and the file written for it; a null picture when either failed.
struct DragFile
{
    QImage picture;
    QString path;
};

/// Decodes `bytes` and writes them as `name` into `folder` (made here): the slow part of a drag, run off the
/// UI thread.
DragFile prepare(const QByteArray &bytes, const QString &folder, const QString &name)
{
    // Decoded at full size, and before anything is written, so bytes that are no picture leave no
    // file behind.
    DragFile prepared{ImageCache::decodeAtSize(bytes, QSize()), QDir(folder).filePath(name)};
    if (prepared.picture.isNull())
        return prepared;
    QFile file(prepared.path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qCWarning(lcUi) << "A dragged image could not be written:" << file.errorString();
        // A null picture is the one failure mark mimeDataOf() checks, so a failed write must clear
        // it even though the decoding worked.
        prepared.picture = QImage();
    }
    return prepared;
}

/// What the drag carries: the file, its bytes under its type and the picture.
QMimeData *mimeDataOf(const DragFile &prepared, const QString &mimeType, const QByteArray &bytes)
{
    if (prepared.picture.isNull())
        return nullptr;
    // The caller owns the result until it hands it to a QDrag.
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(prepared.path)});
    data->setData(mimeType, bytes);
    data->setImageData(prepared.picture);
    return data;
}

} // namespace

QString ImageDrags::nextFolder()
{
    // Only names the folder ("1", then "2" under the temporary folder); prepare() creates it.
    return m_folder.isValid() ? m_folder.filePath(QString::number(++m_drags)) : QString();
}

QMimeData *ImageDrags::mimeDataFor(const GeneratedImageAsset &asset, const QByteArray &bytes)
{
    const QString folder = nextFolder();
    if (folder.isEmpty())
        return nullptr;
    return mimeDataOf(prepare(bytes, folder, fileNameOf(asset, bytes)), asset.mimeType(), bytes);
}

QString ImageDrags::fileNameOf(const GeneratedImageAsset &asset, const QByteArray &bytes)
{
    return DownloadMetadata::resolveImageDownloadMetadata(bytes, asset.mimeType(), asset.fileName(),
                                                          asset.imageUrl())
        .fileName;
}

QCoro::Task<> ImageDrags::drag(QPointer<QQuickItem> from, GeneratedImageAsset asset,
                               std::optional<qint64> storedImageId)
{
    // Taken before the first wait, since this object may be gone by the time one ends.
    const auto alive = m_lifetime.token();
    if (storedImageId && !asset.hasBytes()) {
        if (std::optional<QByteArray> stored =
                co_await alive.guard(m_storage.loadGeneratedImageBytes(*storedImageId)))
            asset = asset.withBytes(std::move(*stored));
    }
    // The sources are tried in order: the history image, then withStoredBytes(), and the network
    // only when the bytes are still empty and the asset has an address.
    asset = co_await alive.guard(withStoredBytes(m_storage, std::move(asset)));
    QByteArray bytes = asset.imageBytes().value_or(QByteArray());
    if (bytes.isEmpty() && asset.hasUrl())
        bytes = co_await alive.guard(m_images.fetchRemote(*asset.imageUrl()));
    const QString folder = nextFolder();
    if (bytes.isEmpty() || folder.isEmpty())
        co_return;
    const QString name = fileNameOf(asset, bytes);
    // The lambda holds copies and touches no member, so the background work doesn't depend on this
    // object.
    const DragFile prepared =
        co_await alive.guard(runInBackground([bytes, folder, name] { return prepare(bytes, folder, name); }));
    QMimeData *data = mimeDataOf(prepared, asset.mimeType(), bytes);
    // The item may have been destroyed during the waits, which leaves `from` null. No QDrag owns
    // the data yet, so it is deleted here.
    if (!data || !from) {
        delete data;
        co_return;
    }
    auto *drag = new QDrag(from.data());
    drag->setMimeData(data);
    // Fits the picture into 160 x 160 with its proportions kept: 1600 x 800 becomes 160 x 80.
    drag->setPixmap(
        QPixmap::fromImage(prepared.picture.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction);
}
