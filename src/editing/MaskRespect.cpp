/*
 * Measures how much of an image changed where a mask is opaque, and blends two images through such
 * a mask. The check brings source, answer and mask onto one small grid, counts the opaque mask
 * pixels and those among them whose colour moved too far, and holds the share against a threshold.
 * The composite works at the source's full size and uses the mask's alpha as a weight. Both read
 * the mask the same way: alpha 255 keeps the source.
 */
#include "MaskRespect.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace MaskRespect {

namespace {

/// The comparison grid: the source's proportions, at most this many pixels on the long side.
constexpr int kGridSide = 256;

// Proportions are ignored because pixels are compared by index, so all three images must end up
// exactly the same size. ARGB32 lets their rows be read as QRgb.
QImage onGrid(const QImage &image, QSize grid)
{
    return image.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

std::optional<double> changedShareOutsideMask(const QImage &source, const QImage &answer, const QImage &mask)
{
    if (source.isNull() || answer.isNull() || mask.isNull())
        return std::nullopt;
    // A 1024x512 source gives a 256x128 grid. A 3000x5 source would come out 0 high, so
    // expandedTo() keeps at least one row.
    const QSize grid =
        source.size().scaled(QSize(kGridSide, kGridSide), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // White under the source so its transparent parts compare as the service saw them (flattened).
    QImage flatSource(source.size(), QImage::Format_ARGB32);
    flatSource.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read for scaling.
        QPainter painter(&flatSource);
        painter.drawImage(0, 0, source);
    }
    const QImage before = onGrid(flatSource, grid);
    const QImage after = onGrid(answer, grid);
    // Smooth scaling gives the mask's edge partial alpha, so only pixels well inside the kept area count.
    const QImage keep = onGrid(mask, grid);
    qint64 kept = 0;
    qint64 changed = 0;
    for (int y = 0; y < grid.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        const auto *m = reinterpret_cast<const QRgb *>(keep.constScanLine(y));
        for (int x = 0; x < grid.width(); ++x) {
            if (qAlpha(m[x]) != 255)
                continue;
            ++kept;
            // The largest single channel decides, not the sum: a red value going from 200 to 150
            // gives 50 and counts as changed, while a difference of exactly 48 does not.
            const int delta =
                std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                          std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (delta > kChangedChannelDelta)
                ++changed;
        }
    }
    // No grid pixel was fully opaque, so there is nothing to judge and the division below would be
    // by zero.
    if (kept == 0)
        return std::nullopt;
    return double(changed) / double(kept);
}

bool answerChangedOutsideMask(const QImage &source, const QByteArray &answer, const QByteArray &mask)
{
    const auto share = changedShareOutsideMask(source, QImage::fromData(answer), QImage::fromData(mask));
    // Data that cannot be decoded gives a null image, hence no share and false. A share exactly at
    // the threshold is still accepted.
    return share && *share > kChangedShareThreshold;
}

QImage compositeThroughMask(const QImage &source, const QImage &answer, const QImage &mask)
{
    // This may share its pixels with the source; the non-const scanLine() below detaches it, so
    // the caller's image stays as it was.
    QImage result = source.convertToFormat(QImage::Format_ARGB32);
    const QImage fill = answer.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    const QImage keep = mask.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        const auto *in = reinterpret_cast<const QRgb *>(fill.constScanLine(y));
        const auto *m = reinterpret_cast<const QRgb *>(keep.constScanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int k = qAlpha(m[x]); // 255 keeps the source, 0 takes the answer
            if (k == 255)
                continue;
            // Adding 127 rounds to the nearest value instead of down: source 200, answer 101 and k
            // = 128 give 150.69, stored as 151.
            const auto mix = [k](int s, int a) { return (s * k + a * (255 - k) + 127) / 255; };
            out[x] = qRgba(mix(qRed(out[x]), qRed(in[x])), mix(qGreen(out[x]), qGreen(in[x])),
                           mix(qBlue(out[x]), qBlue(in[x])), mix(qAlpha(out[x]), qAlpha(in[x])));
        }
    }
    return result;
}

} // namespace MaskRespect
