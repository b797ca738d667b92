#pragma once

#include "EditRequests.h"
#include "GeneratedImageAsset.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

/// The images an edit request carries: the inpaint mask, the outpaint canvas and mask. Masks are opaque
/// where the source is kept and transparent where the service paints.
namespace EditImages {

/// Brush radius in source pixels: the brush relative to the image, at least 8 and at most a fifth of the
/// width (on sources narrower than 40 px the upper bound wins).
double inpaintBrushRadius(double brushRatio, int sourceWidth);
/// Pixels added on one side: none for a ratio of 0 or less, else ratio × side rounded half away from zero,
/// kept within 64..1536.
int outpaintExtension(double ratio, int side);

/// The W × H mask with the brushed strokes erased from opaque white.
QImage renderInpaintMask(const BrushStrokes &strokes, QSize sourceSize, double brushRatio);
/// Where the source lies on the enlarged canvas: at (L, T), the canvas W + L + R by H + T + B.
struct OutpaintPlacement
{
    QSize canvas;
    QRect source;
};
OutpaintPlacement placeOutpaint(QSize source, const OutpaintRequest &request);
/// The source drawn at its place on an opaque white canvas (its transparency flattened onto the white).
QImage renderOutpaintCanvas(const QImage &source, const OutpaintPlacement &placement);
/// PNG bytes (8-bit RGBA) of a mask transparent everywhere except exactly where the source lies, which is
/// opaque white; empty when compressing fails.
QByteArray encodeOutpaintMask(const OutpaintPlacement &placement);

/// PNG bytes of `image` (empty when encoding fails).
QByteArray encodePng(const QImage &image);

/// "inpaint_mask.png" for the request, rendered and encoded off the UI thread.
QCoro::Task<ChatImageAttachment> buildInpaintMask(BrushStrokes strokes, SourceImageInfo sourceInfo,
                                                  double brushRatio);
/// "outpaint_source.png" and "outpaint_mask.png", rendered and encoded off the UI thread.
QCoro::Task<PreparedEditImages> prepareOutpaintImages(SourceImageInfo sourceInfo, double leftRatio,
                                                      double rightRatio, double topRatio, double bottomRatio);

/// The full image of a generated asset holding its bytes, decoded off the UI thread (an asset known only by
/// its address is fetched by the caller first). nullopt when the asset has no bytes; throws, in the app's
/// words, for a picture past the limits and for bytes that are no image.
QCoro::Task<std::optional<SourceImageInfo>> loadGeneratedImageInfo(GeneratedImageAsset asset);

} // namespace EditImages
