#include "EditImages.h"

#include "BackgroundTask.h"
#include "BrushShape.h"
#include "Failure.h"
#include "HttpClient.h"

#include <QBuffer>
#include <QImageReader>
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

OutpaintPictures renderOutpaintPictures(const QImage &source, const OutpaintRequest &request)
{
    const int left = outpaintExtension(request.leftRatio, source.width());
    const int right = outpaintExtension(request.rightRatio, source.width());
    const int top = outpaintExtension(request.topRatio, source.height());
    const int bottom = outpaintExtension(request.bottomRatio, source.height());
    const QSize size(source.width() + left + right, source.height() + top + bottom);

    OutpaintPictures pictures{QImage(size, QImage::Format_ARGB32), QImage(size, QImage::Format_ARGB32)};
    pictures.canvas.fill(Qt::white);
    QPainter canvas(&pictures.canvas);
    canvas.drawImage(QPoint(left, top), source); // flattens any transparency onto the white
    canvas.end();

    pictures.mask.fill(Qt::transparent);
    QPainter mask(&pictures.mask);
    mask.fillRect(QRect(QPoint(left, top), source.size()), Qt::white);
    mask.end();
    return pictures;
}

QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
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
    const OutpaintRequest sides{{}, leftRatio, rightRatio, topRatio, bottomRatio};
    const QImage source = sourceInfo.image;
    const auto encoded = co_await runInBackground([source, sides] {
        const OutpaintPictures pictures = renderOutpaintPictures(source, sides);
        return std::pair(encodePng(pictures.canvas), encodePng(pictures.mask));
    });
    if (encoded.first.isEmpty() || encoded.second.isEmpty())
        throw Failure(QStringLiteral("生成扩图画布失败。"));
    const QString png = QStringLiteral("image/png");
    co_return PreparedEditImages{
        ChatImageAttachment(encoded.first, QStringLiteral("outpaint_source.png"), png),
        ChatImageAttachment(encoded.second, QStringLiteral("outpaint_mask.png"), png)};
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
