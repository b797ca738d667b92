/*
 * Loads the stored request behind an answer and turns it into image sources a view can bind to:
 * the picture before the edit and, for an inpaint, a tinted overlay of its mask. show() resets the
 * state through clear() and starts loadFlow(), which waits for the storage and then, for a mask,
 * for a background task. clear() raises m_generation, and a flow that finds another number after a
 * wait stops without touching the state. The setters change view state alone and signal nothing
 * when the value stays the same.
 */
#include "EditComparison.h"

#include "BackgroundTask.h"
#include "EditImages.h"
#include "Failure.h"
#include "FlowGroup.h"
#include "ImageCache.h"
#include "LocalStorageService.h"
#include "Logging.h"

#include <qcoro/qcorofuture.h>

EditComparison::EditComparison(LocalStorageService &storage, ImageCache &images, QObject *parent)
    : QObject(parent), m_storage(storage), m_images(images)
{}

EditComparison::~EditComparison()
{
    m_images.retain(this, {});
}

void EditComparison::show(qint64 answerId)
{
    // This comes before m_generation is read below: a flow given the number from before the raise
    // would find itself outdated and stop.
    clear();
    fireAndForget(loadFlow(answerId, m_generation), lcUi());
}

void EditComparison::clear()
{
    ++m_generation; // a request still being read is dropped
    m_beforeSource.clear();
    m_regionSource.clear();
    m_comparing = false;
    m_regionShown = true;
    m_images.retain(this, {});
    Q_EMIT changed();
    setDivider(0.5);
}

QCoro::Task<> EditComparison::loadFlow(qint64 answerId, int generation)
{
    const auto alive = m_lifetime.token();
    std::optional<GenerationRequest> request;
    try {
        request = co_await alive.guard(m_storage.loadRequestForAnswer(answerId));
    } catch (const std::exception &) {
        // A damaged record: the preview simply offers no comparison.
        qCWarning(lcUi).noquote() << "no comparison for answer" << answerId
                                  << failureText(std::current_exception());
        co_return;
    }
    // Stopping here leaves the state as clear() set it: the source is empty, so available() stays
    // false.
    if (generation != m_generation || !request || !request->isEdit() || !request->sourceImage)
        co_return;
    QByteArray region;
    if (request->route == GenerationRequest::Route::inpaint && request->maskImage) {
        // The mask's bytes are captured by value, so the task reads nothing of this object or of
        // the coroutine. Empty bytes as its result mean that there is no region to show.
        region = co_await alive.guard(runInBackground([mask = request->maskImage->bytes()] {
            const QImage overlay = regionOverlay(QImage::fromData(mask), QColor(0xff, 0x4f, 0x8b));
            return overlay.isNull() ? QByteArray() : EditImages::encodePng(overlay);
        }));
        if (generation != m_generation)
            co_return;
    }
    const QByteArray before = request->sourceImage->bytes();
    m_images.retain(this, region.isEmpty() ? QList{before} : QList{before, region});
    m_beforeSource = m_images.sourceFor(before);
    m_regionSource = region.isEmpty() ? QString() : m_images.sourceFor(region);
    m_outpaint = request->route == GenerationRequest::Route::outpaint;
    Q_EMIT changed();
}

void EditComparison::setComparing(bool comparing)
{
    // The stored flag is compared, not comparing(), which is also false while no source is loaded.
    if (comparing == m_comparing)
        return;
    m_comparing = comparing;
    Q_EMIT changed();
}

QString EditComparison::toggleText() const
{
    return comparing() ? QStringLiteral("退出对比") : QStringLiteral("前后对比");
}

QString EditComparison::beforeLabel() const
{
    return m_outpaint ? QStringLiteral("扩图前") : QStringLiteral("重绘前");
}

void EditComparison::setRegionShown(bool shown)
{
    if (shown == m_regionShown)
        return;
    m_regionShown = shown;
    Q_EMIT changed();
}

void EditComparison::setDivider(double divider)
{
    // Clamping comes before the comparison, so a nudge beyond an end that is already reached
    // signals nothing.
    divider = std::clamp(divider, 0.0, 1.0);
    // qFuzzyCompare() is relative and does not work near 0; adding 1 moves both values into the
    // range 1 to 2.
    if (qFuzzyCompare(divider + 1, m_divider + 1))
        return;
    m_divider = divider;
    Q_EMIT dividerChanged();
}

void EditComparison::nudge(int steps)
{
    // From 0.5, three steps lead to 0.65. The divisor is a double because 3 / 20 in integers would
    // be 0.
    setDivider(m_divider + steps / 20.0);
}

QImage EditComparison::regionOverlay(const QImage &mask, QColor tint)
{
    if (mask.isNull())
        return {};
    // With 32 bits per pixel the QRgb casts below are valid. A mask without an alpha channel
    // becomes fully opaque, so nothing in it counts as brushed.
    const QImage alpha = mask.convertToFormat(QImage::Format_ARGB32);
    const int width = alpha.width();
    const int height = alpha.height();
    // Points outside the picture count as not brushed, so a region that touches the border gets an
    // edge there too.
    const auto brushed = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height &&
               qAlpha(reinterpret_cast<const QRgb *>(alpha.constScanLine(y))[x]) < 128;
    };
    QColor fill = tint;
    // An opaque tint, as loadFlow() passes, gives alpha 85 inside and 255 at the edge.
    fill.setAlphaF(tint.alphaF() / 3);
    const QRgb inside = fill.rgba();
    const QRgb edge = tint.rgba();
    // The edge is two pixels wide, so it stays visible when the preview shows the picture smaller.
    constexpr int kEdge = 2;
    QImage overlay(alpha.size(), QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(overlay.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) >= 128)
                continue;
            bool atEdge = false;
            // Looks one, then two pixels left, right, up and down, not diagonally. If x = 10 to 20
            // is brushed in a tall region, 10, 11, 19 and 20 become edge and 12 to 18 the fill; a
            // strip up to four pixels wide is all edge.
            for (int d = 1; d <= kEdge && !atEdge; ++d)
                atEdge = !brushed(x - d, y) || !brushed(x + d, y) || !brushed(x, y - d) || !brushed(x, y + d);
            out[x] = atEdge ? edge : inside;
        }
    }
    return overlay;
}
