#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

/// Whether an inpaint answer kept the image outside the brushed region, and the repair when it did not.
///
/// Many relays ignore or mangle the mask and return a picture that differs everywhere. The check compares
/// answer and source on a small common grid (which also absorbs resampling and compression noise), only
/// where the mask is fully opaque.
namespace MaskRespect {

/// A kept pixel counts as changed when one of its channels moved by more than this (0..255).
constexpr int kChangedChannelDelta = 48;
/// The answer changed the kept region when more than this share of its pixels changed. The local image
/// service (which repaints exactly the mask) measures 0; an answer repainted everywhere measures far above.
constexpr double kChangedShareThreshold = 0.03;

/// The share (0..1) of the mask's opaque pixels whose colour the answer changed; nullopt when an image
/// cannot be decoded or the mask keeps nothing.
std::optional<double> changedShareOutsideMask(const QImage &source, const QImage &answer, const QImage &mask);
/// changedShareOutsideMask() of the encoded answer and mask, judged against the threshold; false when it
/// cannot judge. Runs on a worker thread.
bool answerChangedOutsideMask(const QImage &source, const QByteArray &answer, const QByteArray &mask);

/// The source with the answer (scaled to the source's size) let in through the mask: the answer where the
/// mask is transparent, the source where it is opaque, blended on the soft edge.
QImage compositeThroughMask(const QImage &source, const QImage &answer, const QImage &mask);

} // namespace MaskRespect
