/*
 * Turns edit requests into the PNG attachments they carry. For inpainting, strokes given as
 * fractions are scaled to source pixels and erased from a white mask; for outpainting, one
 * placement computed from the ratios feeds both canvas and mask, which keeps the two aligned. The
 * coroutines at the end hand rendering, encoding and decoding to runInBackground, and turn the
 * empty byte array that signals a failed encoding into a thrown Failure.
 */
#include "EditImages.h"

#include "BackgroundTask.h"
#include "BrushShape.h"
#include "Failure.h"
#include "ImageLimits.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace EditImages {

double inpaintBrushRadius(double brushRatio, int sourceWidth)
{
    // The upper bound is applied last: ratio 0.5 at width 1000 gives 500, cut to 200, while at
    // width 30 the minimum of 8 is cut to 6. std::clamp would be undefined in the second case,
    // where the low bound exceeds the high one.
    return std::min(std::max(brushRatio * sourceWidth, 8.0), 0.2 * sourceWidth);
}

int outpaintExtension(double ratio, int side)
{
    // Without this return an unextended side would be raised to the minimum of 64. On a side of
    // 1000, ratio 0.01 gives 10 and becomes 64, 0.5 gives 500, and 2 gives 2000 and becomes 1536.
    if (ratio <= 0)
        return 0;
    return std::clamp(int(std::round(ratio * side)), 64, 1536);
}

QImage renderInpaintMask(const BrushStrokes &strokes, QSize sourceSize, double brushRatio)
{
    QImage mask(sourceSize, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::white);
    BrushStrokes scaled;
    scaled.reserve(strokes.size());
    for (const QList<QPointF> &stroke : strokes) {
        QList<QPointF> &pixels = scaled.emplaceBack();
        pixels.reserve(stroke.size());
        for (const QPointF &point : stroke)
            pixels.append(QPointF(point.x() * sourceSize.width(), point.y() * sourceSize.height()));
    }
    QPainter painter(&mask);
    // Clear takes covered pixels to zero alpha whatever the brush colour, so the black passed
    // below never shows.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    strokeBrushShape(painter, scaled, inpaintBrushRadius(brushRatio, sourceSize.width()), Qt::black);
    painter.end();
    return mask.convertToFormat(QImage::Format_ARGB32);
}

// For a 1000 × 800 source with left 0.5, top 0.01 and the other ratios 0, left is 500 and top is 8
// raised to 64, so the canvas is 1500 × 864 and the source sits at (500, 64).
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

namespace {

void appendBigEndian(QByteArray &bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(value >> shift & 0xff));
}

// The length counts the data alone, whereas the CRC covers type and data, so `start` is taken
// after the length has been appended.
void appendPngChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    appendBigEndian(png, quint32(data.size()));
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    appendBigEndian(png, quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + start),
                                       uInt(png.size() - start))));
}

} // namespace

QByteArray encodeOutpaintMask(const OutpaintPlacement &placement)
{
    // Written row by row: the mask has only two kinds of row, and a canvas-sized picture of it would cost
    // ~100 MB of fresh memory and a second of filtering for a few hundred kilobytes of PNG.
    const int width = placement.canvas.width();
    const int height = placement.canvas.height();
    if (width <= 0 || height <= 0)
        return {};
    const QByteArray outside(qsizetype(width) * 4, '\0');
    QByteArray across = outside;
    // QRect::right() is the last column inside the source, hence the + 1: a source at left 500 and
    // 1000 wide has right() 1499 and fills bytes 2000 up to, but not including, 6000.
    std::fill(across.begin() + qsizetype(placement.source.left()) * 4,
              across.begin() + qsizetype(placement.source.right() + 1) * 4, char(0xff));

    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK)
        return {};
    QByteArray compressed;
    QByteArray filtered(1 + outside.size(), '\0');
    filtered[0] = 2; // "Up": each row as its difference from the row above, so repeated rows are zeros
    // PNG filtering treats the row above the first as all zeros, which `outside` already is.
    const QByteArray *previous = &outside;
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const bool besideSource = y >= placement.source.top() && y <= placement.source.bottom();
        const QByteArray *row = besideSource ? &across : &outside;
        // Differences wrap modulo 256: in the source's columns, the first source row gives 0xff,
        // the row after the last one gives 0 - 0xff = 0x01, and repeated rows give 0.
        for (qsizetype i = 0; i < row->size(); ++i)
            filtered[i + 1] = char(quint8(row->at(i)) - quint8(previous->at(i)));
        previous = row;
        stream.next_in = reinterpret_cast<Bytef *>(filtered.data());
        stream.avail_in = uInt(filtered.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        // Repeats until deflate leaves room in `out`. By then it has consumed the whole row, so
        // `filtered` can be overwritten for the next one; on the last row the end of the stream
        // has been written too.
        do {
            char out[16384];
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            compressed.append(out, qsizetype(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    if (!ok)
        return {};

    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive filters, not interlaced
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", compressed);
    appendPngChunk(png, "IEND", {});
    return png;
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

// The parameters are taken by value because the coroutine can outlive the call that started it;
// the lambda copies what it uses because it runs off this thread.
QCoro::Task<ChatImageAttachment> buildInpaintMask(BrushStrokes strokes, SourceImageInfo sourceInfo,
                                                  double brushRatio)
{
    const QSize size(sourceInfo.width(), sourceInfo.height());
    const QByteArray png = co_await runInBackground(
        [strokes, size, brushRatio] { return encodePng(renderInpaintMask(strokes, size, brushRatio)); });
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
    // The canvas (up to ~40 megapixels) is rendered and encoded while the mask is written beside it.
    auto canvasJob =
        runInBackground([source, placement] { return encodePng(renderOutpaintCanvas(source, placement)); });
    auto maskJob = runInBackground([placement] { return encodeOutpaintMask(placement); });
    // Both jobs are created before the first await; awaiting each as it is made would run them one
    // after the other.
    const QByteArray canvas = co_await std::move(canvasJob);
    const QByteArray mask = co_await std::move(maskJob);
    if (canvas.isEmpty() || mask.isEmpty())
        throw Failure(QStringLiteral("生成扩图画布失败。"));
    const QString png = QStringLiteral("image/png");
    co_return PreparedEditImages{ChatImageAttachment(canvas, QStringLiteral("outpaint_source.png"), png),
                                 ChatImageAttachment(mask, QStringLiteral("outpaint_mask.png"), png)};
}

QCoro::Task<std::optional<SourceImageInfo>> loadGeneratedImageInfo(GeneratedImageAsset asset)
{
    if (!asset.hasBytes())
        co_return std::nullopt;
    const QByteArray bytes = *asset.imageBytes();
    const QImage image = co_await runInBackground([bytes] {
        // Checked before QImage::fromData(), so a picture past the limits is refused without being
        // decoded here.
        if (const auto size = ImageLimits::oversizedPicture(bytes)) {
            throw Failure(QStringLiteral("原图过大（%1），无法编辑：%2×%3 像素。")
                              .arg(ImageLimits::limitsText())
                              .arg(size->width())
                              .arg(size->height()));
        }
        const QImage decoded = QImage::fromData(bytes);
        if (decoded.isNull())
            throw Failure(QStringLiteral("原图无法读取（不是图片数据，或已损坏）。"));
        return decoded;
    });
    // The attachment keeps the asset's own bytes; the decoded image is not encoded again.
    co_return SourceImageInfo{ChatImageAttachment(bytes, asset.fileName(), asset.mimeType()), image};
}

} // namespace EditImages
