#include "EditImages.h"

#include "BackgroundTask.h"
#include "BrushShape.h"
#include "Failure.h"
#include "HttpClient.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <cmath>

namespace EditImages {

double inpaintBrushRadius(double brushRatio, int sourceWidth)
{
    return std::min(std::max(brushRatio * sourceWidth, 8.0), 0.2 * sourceWidth);
}

int outpaintExtension(double ratio, int side)
{
    if (ratio <= 0)
        return 0;
    return std::clamp(int(std::round(ratio * side)), 64, 1536);
}

QImage renderInpaintMask(const QList<QPointF> &points, QSize sourceSize, double brushRatio)
{
    QImage mask(sourceSize, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::white);
    QList<QPointF> scaled;
    scaled.reserve(points.size());
    for (const QPointF &point : points)
        scaled.append(QPointF(point.x() * sourceSize.width(), point.y() * sourceSize.height()));
    QPainter painter(&mask);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    strokeBrushShape(painter, scaled, inpaintBrushRadius(brushRatio, sourceSize.width()), Qt::black);
    painter.end();
    return mask.convertToFormat(QImage::Format_ARGB32);
}

OutpaintPlacement placeOutpaint(QSize source, const OutpaintRequest &request)
{
    const int left = outpaintExtension(request.leftRatio, source.width());
    const int right = outpaintExtension(request.rightRatio, source.width());
    const int top = outpaintExtension(request.topRatio, source.height());
    const int bottom = outpaintExtension(request.bottomRatio, source.height());
    return {QSize(source.width() + left + right, source.height() + top + bottom),
            QRect(QPoint(left, top), source)};
}

QImage renderOutpaintCanvas(const QImage &source, const OutpaintPlacement &placement)
{
    QImage canvas(placement.canvas, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(placement.source.topLeft(), source);
    return canvas;
}

QImage renderOutpaintMask(const OutpaintPlacement &placement)
{
    QImage mask(placement.canvas, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.fillRect(placement.source, Qt::white);
    return mask;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "PNG");
    // zlib level 1: several times faster than the default on large canvases, and masks and white margins
    // still compress to almost nothing.
    writer.setQuality(80);
    if (image.isNull() || !writer.write(image))
        return {};
    return bytes;
}

QCoro::Task<ChatImageAttachment> buildInpaintMask(QList<QPointF> points, SourceImageInfo sourceInfo,
                                                  double brushRatio)
{
    const QSize size(sourceInfo.width(), sourceInfo.height());
    const QByteArray png = co_await runInBackground(
        [points, size, brushRatio] { return encodePng(renderInpaintMask(points, size, brushRatio)); });
    if (png.isEmpty())
        throw Failure(QStringLiteral("生成区域重绘蒙版失败。"));
    co_return ChatImageAttachment(png, QStringLiteral("inpaint_mask.png"), QStringLiteral("image/png"));
}

QCoro::Task<PreparedEditImages> prepareOutpaintImages(SourceImageInfo sourceInfo, double leftRatio,
                                                      double rightRatio, double topRatio, double bottomRatio)
{
    const QImage source = sourceInfo.image;
    const OutpaintPlacement placement =
        placeOutpaint(source.size(), OutpaintRequest{{}, leftRatio, rightRatio, topRatio, bottomRatio});
    // Two independent pictures of up to ~40 megapixels: rendered and encoded side by side.
    auto canvasJob =
        runInBackground([source, placement] { return encodePng(renderOutpaintCanvas(source, placement)); });
    auto maskJob = runInBackground([placement] { return encodePng(renderOutpaintMask(placement)); });
    const QByteArray canvas = co_await std::move(canvasJob);
    const QByteArray mask = co_await std::move(maskJob);
    if (canvas.isEmpty() || mask.isEmpty())
        throw Failure(QStringLiteral("生成扩图画布失败。"));
    const QString png = QStringLiteral("image/png");
    co_return PreparedEditImages{ChatImageAttachment(canvas, QStringLiteral("outpaint_source.png"), png),
                                 ChatImageAttachment(mask, QStringLiteral("outpaint_mask.png"), png)};
}

QCoro::Task<std::optional<SourceImageInfo>> loadGeneratedImageInfo(GeneratedImageAsset asset,
                                                                   HttpClient &http)
{
    QByteArray bytes;
    if (asset.hasBytes()) {
        bytes = *asset.imageBytes();
    } else if (asset.hasUrl()) {
        const HttpResult fetched = co_await http.get(QUrl(*asset.imageUrl()));
        if (!fetched.isSuccess())
            throw Failure(QStringLiteral("下载原图失败：HTTP %1").arg(fetched.status));
        bytes = fetched.body;
    } else {
        co_return std::nullopt;
    }
    const QImage image = co_await runInBackground([bytes] {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QImage decoded = reader.read();
        if (decoded.isNull())
            throw ExternalFailure(reader.errorString());
        return decoded;
    });
    co_return SourceImageInfo{ChatImageAttachment(bytes, asset.fileName(), asset.mimeType()), image};
}

} // namespace EditImages
