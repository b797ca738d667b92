/*
 * Holds the state of one inpainting session and announces its changes by signals. The constructor
 * starts a coroutine that decodes the preview, and presses and hovers are ignored until that
 * succeeds. The image rectangle needs both the preview's size and the surface's layout, which may
 * arrive in either order. A drag runs through pressAt(), dragTo() and release(); submitting and
 * cancelling both end in close(), which takes effect once.
 */
#include "InpaintEditor.h"

#include "BackgroundTask.h"
#include "FlowGroup.h"
#include "Logging.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

InpaintEditor::InpaintEditor(QFuture<FetchedImage> picture, QObject *parent) : QObject(parent)
{
    // Started in the body, when all members are initialised, because the coroutine may run its
    // first steps before the constructor returns.
    fireAndForget(preparePreview(std::move(picture)), lcUi());
}

QCoro::Task<> InpaintEditor::preparePreview(QFuture<FetchedImage> picture)
{
    const FetchedImage fetched = co_await m_lifetime.guard(std::move(picture));
    QImage decoded;
    if (!fetched.bytes.isEmpty()) {
        const std::optional<PreviewThumbnailData> preview =
            co_await m_lifetime.guard(preparePreviewBytes(fetched.bytes));
        if (preview) {
            decoded = co_await m_lifetime.guard(
                runInBackground([jpeg = preview->jpeg] { return QImage::fromData(jpeg, "JPEG"); }));
        }
    }
    // Image and status are stored before updateImageRect(), which reads both, and before
    // previewChanged(), on which previewReady() resumes.
    m_previewImage = decoded;
    m_previewStatus = decoded.isNull() ? PreviewStatus::Failed : PreviewStatus::Ready;
    // A download's own failure says more than that the preview did not load.
    if (decoded.isNull())
        m_previewFailure = fetched.bytes.isEmpty() && !fetched.failure.isEmpty()
                               ? fetched.failure
                               : QStringLiteral("预览加载失败，请关闭后重试。");
    updateImageRect();
    Q_EMIT previewChanged();
}

QCoro::Task<> InpaintEditor::previewReady()
{
    // previewChanged() is emitted once per editor, so a wait begun after loading would never end.
    if (m_previewStatus == PreviewStatus::Loading)
        co_await qCoro(this, &InpaintEditor::previewChanged);
}

void InpaintEditor::setPromptText(const QString &text)
{
    if (text == m_promptText)
        return;
    m_promptText = text;
    Q_EMIT promptTextChanged();
}

void InpaintEditor::setBrushRadius(double radius)
{
    // Clamped before the comparison, so pushing past a limit already reached emits nothing.
    radius = std::clamp(radius, InpaintRules::kMinBrushRadius, InpaintRules::kMaxBrushRadius);
    if (radius == m_brushRadius)
        return;
    m_brushRadius = radius;
    Q_EMIT brushChanged();
}

QString InpaintEditor::brushLabel() const
{
    return QStringLiteral("笔刷大小 %1 px").arg(InpaintRules::brushDiameter(m_brushRadius));
}

QString InpaintEditor::brushValueLabel() const
{
    return QStringLiteral("%1 px").arg(InpaintRules::brushDiameter(m_brushRadius));
}

double InpaintEditor::surfaceHeight() const
{
    return m_surfaceSize ? m_surfaceSize->height() : InpaintRules::surfaceHeight(0);
}

QRectF InpaintEditor::brushingArea() const
{
    if (m_imageRect)
        return *m_imageRect;
    return QRectF(QPointF(0, 0), m_surfaceSize.value_or(QSizeF()));
}

void InpaintEditor::layoutSurface(double width)
{
    const QSizeF size(width, InpaintRules::surfaceHeight(width));
    if (m_surfaceSize == size)
        return;
    m_surfaceSize = size;
    updateImageRect();
    Q_EMIT layoutChanged();
}

// Called after a layout change and after the preview attempt; whichever of the two comes second
// yields the rectangle, and until then it stays unset.
void InpaintEditor::updateImageRect()
{
    if (m_surfaceSize && m_previewStatus == PreviewStatus::Ready)
        m_imageRect = InpaintRules::fitImageRect(*m_surfaceSize, m_previewImage.size());
    else
        m_imageRect.reset();
    Q_EMIT layoutChanged();
}

void InpaintEditor::pressAt(double x, double y)
{
    if (m_previewStatus != PreviewStatus::Ready)
        return;
    // Must precede dragTo(), which ignores points while no drag is under way.
    m_isPainting = true;
    m_stroke.endDrag(); // the first point of every drag is kept
    dragTo(x, y);
}

void InpaintEditor::dragTo(double x, double y)
{
    if (!m_isPainting)
        return;
    const QRectF area = brushingArea();
    // The cursor is held inside the area here, while the stroke receives the raw point together
    // with the area.
    m_cursorPosition = InpaintRules::clampInto(QPointF(x, y), area);
    m_stroke.appendStrokePoint(QPointF(x, y), area);
    Q_EMIT cursorChanged();
    Q_EMIT strokeChanged();
}

void InpaintEditor::release()
{
    if (!m_isPainting)
        return;
    // Cleared before the signals, because bindings on isPainting read it again at strokeChanged().
    m_isPainting = false;
    m_stroke.endDrag();
    Q_EMIT strokeChanged();
    Q_EMIT cursorChanged();
}

void InpaintEditor::hoverAt(double x, double y)
{
    if (m_previewStatus != PreviewStatus::Ready)
        return;
    m_cursorPosition = InpaintRules::clampInto(QPointF(x, y), brushingArea());
    Q_EMIT cursorChanged();
}

void InpaintEditor::undoStroke()
{
    // The flag is tested first, so undoLastDrag() is not called in the middle of a drag.
    if (m_isPainting || !m_stroke.undoLastDrag())
        return;
    Q_EMIT strokeChanged();
}

void InpaintEditor::clearStrokes()
{
    m_stroke.clear();
    Q_EMIT strokeChanged();
}

void InpaintEditor::cancel()
{
    close(std::nullopt);
}

void InpaintEditor::requestCancel()
{
    if (hasStroke())
        setAskingToDiscard(true);
    else
        cancel();
}

void InpaintEditor::keepEditing()
{
    setAskingToDiscard(false);
}

void InpaintEditor::setAskingToDiscard(bool asking)
{
    if (m_askingToDiscard == asking)
        return;
    m_askingToDiscard = asking;
    Q_EMIT askingToDiscardChanged();
}

void InpaintEditor::submit()
{
    // Without a request the editor simply stays open, with prompt and strokes untouched.
    if (auto request = InpaintRules::makeInpaintRequest(m_promptText, m_stroke.strokes(), m_brushRadius,
                                                        m_imageRect, m_surfaceSize))
        close(std::move(request));
}

void InpaintEditor::close(std::optional<InpaintRequest> result)
{
    if (m_closed)
        return;
    // Set before any signal goes out, so a handler that cancels or submits again returns at once
    // and cannot replace the result.
    m_closed = true;
    setAskingToDiscard(false);
    // Stored before closed(), the signal at which the opener reads it.
    m_result = std::move(result);
    Q_EMIT closed();
}
