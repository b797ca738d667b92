#include "ImageDrags.h"

#include "BackgroundTask.h"
#include "ImageCache.h"
#include "ImageDownloadMetadata.h"
#include "ImageLimits.h"
#include "LocalStorageService.h"
#include "Logging.h"
#include "StoredImageBytes.h"

#include <QBuffer>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QPixmap>
#include <QQuickItem>

#include <qcoro/qcorofuture.h>

ImageDrags::ImageDrags(LocalStorageService &storage, ImageCache &images)
    : m_storage(storage), m_images(images)
{}

QMimeData *ImageDrags::mimeDataFor(const GeneratedImageAsset &asset, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(ImageLimits::kMaxPixels * 4 / (1024 * 1024)));
    const QImage picture = reader.read();
    if (picture.isNull() || !m_folder.isValid())
        return nullptr;
    const QString name = DownloadMetadata::resolveImageDownloadMetadata(bytes, asset.mimeType(),
                                                                        asset.fileName(), asset.imageUrl())
                             .fileName;
    const QString folder = m_folder.filePath(QString::number(++m_drags));
    QFile file(QDir(folder).filePath(name));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qCWarning(lcUi) << "A dragged image could not be written:" << file.errorString();
        return nullptr;
    }
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file.fileName())});
    data->setData(asset.mimeType(), bytes);
    data->setImageData(picture);
    return data;
}

QCoro::Task<> ImageDrags::drag(QPointer<QQuickItem> from, GeneratedImageAsset asset,
                               std::optional<qint64> storedImageId)
{
    const auto alive = m_lifetime.token();
    if (storedImageId && !asset.hasBytes()) {
        if (std::optional<QByteArray> stored =
                co_await alive.guard(m_storage.loadGeneratedImageBytes(*storedImageId)))
            asset = asset.withBytes(std::move(*stored));
    }
    asset = co_await alive.guard(withStoredBytes(m_storage, std::move(asset)));
    QByteArray bytes = asset.imageBytes().value_or(QByteArray());
    if (bytes.isEmpty() && asset.hasUrl())
        bytes = co_await alive.guard(m_images.fetchRemote(*asset.imageUrl()));
    QMimeData *data = bytes.isEmpty() ? nullptr : mimeDataFor(asset, bytes);
    if (!data || !from) {
        delete data;
        co_return;
    }
    auto *drag = new QDrag(from.data());
    drag->setMimeData(data);
    drag->setPixmap(QPixmap::fromImage(qvariant_cast<QImage>(data->imageData())
                                           .scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction);
}
