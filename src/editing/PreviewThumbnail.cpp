/*
 * Turns an encoded image into a JPEG of limited width, together with its final pixel size. The
 * building itself is a plain blocking function; the coroutine hands it to a background task and
 * waits for the result.
 */
#include "PreviewThumbnail.h"

#include "BackgroundTask.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

std::optional<PreviewThumbnailData> buildPreviewThumbnailBytes(const PreviewThumbnailJob &job)
{
    QBuffer input;
    input.setData(job.bytes);
    QImageReader reader(&input);
    // Asks for the size before decoding. When it is not known the width is -1, so no scaled size
    // is set and the check after read() does the shrinking. For a limit of 960, 4000x3000 becomes
    // 960x720.
    const QSize full = reader.size();
    // Decoders that can shrink while decoding (JPEG) then never hold the full picture.
    if (full.width() > job.maxWidth)
        reader.setScaledSize(
            QSize(job.maxWidth, qMax(1, qRound(double(full.height()) * job.maxWidth / full.width()))));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.width() > job.maxWidth)
        image = image.scaledToWidth(job.maxWidth, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no alpha: show transparent parts on white rather than on whatever colour they hide.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The temporary painter ends with this statement, before `flat` is used again.
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray jpeg;
    QBuffer output(&jpeg);
    output.open(QIODevice::WriteOnly);
    if (!QImageWriter(&output, "JPEG").write(image))
        return std::nullopt;
    return PreviewThumbnailData{jpeg, image.width(), image.height()};
}

// Taken by value, so the coroutine owns the bytes while it is suspended.
QCoro::Task<std::optional<PreviewThumbnailData>> preparePreviewBytes(QByteArray bytes)
{
    try {
        co_return co_await runInBackground(
            [job = PreviewThumbnailJob{std::move(bytes)}] { return buildPreviewThumbnailBytes(job); });
    } catch (...) {
        // An exception from the background work is reported like an unreadable image.
        co_return std::nullopt;
    }
}
