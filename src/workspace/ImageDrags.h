#pragma once

#include "GeneratedImageAsset.h"
#include "Lifetime.h"

#include <QPointer>
#include <QTemporaryDir>

#include <optional>

#include <qcoro/qcorotask.h>

class ImageCache;
class LocalStorageService;
class QMimeData;
class QQuickItem;

/// Images dragged out of the workspace onto the file manager or another program. Each leaves as a file
/// with the name a save would give it and as image data; the files lie in a folder of this program's own
/// that goes when it ends.
class ImageDrags
{
public:
    ImageDrags(LocalStorageService &storage, ImageCache &images);

    /// What a drag of `asset` carries, its bytes `bytes` written to its file first; null when the bytes are
    /// no picture or the file cannot be written.
    QMimeData *mimeDataFor(const GeneratedImageAsset &asset, const QByteArray &bytes);
    /// Drags `asset` from the item `from`, while the pointer's button is down. Its bytes are read from the
    /// store when it has none (as the history image `storedImageId` when given), or fetched from its address.
    QCoro::Task<> drag(QPointer<QQuickItem> from, GeneratedImageAsset asset,
                       std::optional<qint64> storedImageId = std::nullopt);

private:
    /// The name a save of `asset` gives the file.
    static QString fileNameOf(const GeneratedImageAsset &asset, const QByteArray &bytes);
    /// A fresh folder for the next drag's file; empty when there is no temporary folder.
    QString nextFolder();

    LocalStorageService &m_storage;
    ImageCache &m_images;
    QTemporaryDir m_folder;
    /// Each drag's file in a folder of its own, so that two pictures of one name both keep it.
    int m_drags = 0;
    Lifetime m_lifetime; // last: destroyed first
};
