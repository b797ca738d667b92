#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <optional>

/// The input of the editor's preview builder: an encoded image and the widest preview wanted.
struct PreviewThumbnailJob
{
    QByteArray bytes;
    int maxWidth = 960;
};

/// A preview ready to show: JPEG bytes and their pixel size.
struct PreviewThumbnailData
{
    QByteArray jpeg;
    int width = 0;
    int height = 0;
};

/// Decodes the job's image, shrinks it to `maxWidth` when it is wider (only the width counts, so a tall
/// narrow image keeps its height) and encodes it as JPEG; nullopt for data that is no image.
/// Runs on a worker thread.
std::optional<PreviewThumbnailData> buildPreviewThumbnailBytes(const PreviewThumbnailJob &job);

/// The editor's preview of the encoded image `bytes`, shrunk on a worker thread; nullopt for no image.
QCoro::Task<std::optional<PreviewThumbnailData>> preparePreviewBytes(QByteArray bytes);
