#pragma once

#include "EditRequests.h"
#include "FetchedImage.h"
#include "InpaintRules.h"
#include "Lifetime.h"
#include "PreviewThumbnail.h"

#include <QFuture>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QRectF>
#include <QSizeF>

#include <optional>

/// The state of the inpaint editor page: its preview, the brushed points, the brush, the prompt.
///
/// The page binds to it and forwards pointer events; the editor closes with an InpaintRequest or with
/// nothing, and whoever opened it reads result() once closed() is emitted.
class InpaintEditor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Opened by the workspace")
    Q_PROPERTY(QString promptText READ promptText WRITE setPromptText NOTIFY promptTextChanged)
    Q_PROPERTY(double brushRadius READ brushRadius WRITE setBrushRadius NOTIFY brushChanged)
    Q_PROPERTY(QString brushLabel READ brushLabel NOTIFY brushChanged)
    Q_PROPERTY(QString brushValueLabel READ brushValueLabel NOTIFY brushChanged)
    Q_PROPERTY(double minBrushRadius READ minBrushRadius CONSTANT)
    Q_PROPERTY(double maxBrushRadius READ maxBrushRadius CONSTANT)
    Q_PROPERTY(double brushRadiusStep READ brushRadiusStep CONSTANT)
    Q_PROPERTY(bool hasStroke READ hasStroke NOTIFY strokeChanged)
    Q_PROPERTY(bool isPainting READ isPainting NOTIFY strokeChanged)
    Q_PROPERTY(bool askingToDiscard READ askingToDiscard NOTIFY askingToDiscardChanged)
    Q_PROPERTY(PreviewStatus previewStatus READ previewStatus NOTIFY previewChanged)
    Q_PROPERTY(QString previewFailure READ previewFailure NOTIFY previewChanged)
    Q_PROPERTY(double surfaceHeight READ surfaceHeight NOTIFY layoutChanged)
    Q_PROPERTY(QRectF imageRect READ imageRectOrEmpty NOTIFY layoutChanged)

public:
    enum class PreviewStatus { Loading, Ready, Failed };
    Q_ENUM(PreviewStatus)

    /// Starts preparing the preview of `picture`, the encoded image to edit (or why it could not be had), as
    /// soon as it is there.
    explicit InpaintEditor(QFuture<FetchedImage> picture, QObject *parent = nullptr);

    QString promptText() const { return m_promptText; }
    void setPromptText(const QString &text);
    double brushRadius() const { return m_brushRadius; }
    void setBrushRadius(double radius);
    QString brushLabel() const;
    QString brushValueLabel() const;
    static double minBrushRadius() { return InpaintRules::kMinBrushRadius; }
    static double maxBrushRadius() { return InpaintRules::kMaxBrushRadius; }
    static double brushRadiusStep() { return InpaintRules::kBrushRadiusStep; }
    bool hasStroke() const { return !m_stroke.strokes().isEmpty(); }
    bool isPainting() const { return m_isPainting; }
    /// The page asks whether brushed work may be thrown away before it closes.
    bool askingToDiscard() const { return m_askingToDiscard; }
    const BrushStrokes &strokes() const { return m_stroke.strokes(); }
    std::optional<QPointF> cursorPosition() const { return m_cursorPosition; }
    PreviewStatus previewStatus() const { return m_previewStatus; }
    const QImage &previewImage() const { return m_previewImage; }
    /// Why there is no preview, in the user's words; empty unless the status is Failed.
    QString previewFailure() const { return m_previewFailure; }
    double surfaceHeight() const;
    std::optional<QSizeF> surfaceSize() const { return m_surfaceSize; }
    std::optional<QRectF> imageRect() const { return m_imageRect; }
    QRectF imageRectOrEmpty() const { return m_imageRect.value_or(QRectF()); }
    /// Where brushing happens: the image rectangle, or the whole surface while the image is not laid out.
    QRectF brushingArea() const;

    /// Whether preview and controls stand side by side in a body this wide.
    Q_INVOKABLE static bool isSideBySide(double bodyWidth)
    {
        return bodyWidth >= InpaintRules::kSideBySideWidth;
    }
    /// The surface was laid out `width` wide (its height follows from it).
    Q_INVOKABLE void layoutSurface(double width);
    // Pointer events on the surface, in surface coordinates; ignored without a preview.
    Q_INVOKABLE void pressAt(double x, double y);
    Q_INVOKABLE void dragTo(double x, double y);
    Q_INVOKABLE void release();
    Q_INVOKABLE void hoverAt(double x, double y);

    /// Takes back the latest drag of the brush.
    Q_INVOKABLE void undoStroke();
    Q_INVOKABLE void clearStrokes();
    Q_INVOKABLE void cancel();
    /// Escape or the close button: closes at once when nothing is brushed, otherwise asks first.
    Q_INVOKABLE void requestCancel();
    /// The answer to that question: stay with the brushed work.
    Q_INVOKABLE void keepEditing();
    /// Closes with the request; does nothing while the prompt is blank or nothing is brushed.
    Q_INVOKABLE void submit();
    /// The page that showed the editor is gone: the editor goes too (it outlives its close for the page's
    /// fade-out).
    Q_INVOKABLE void dispose() { deleteLater(); }

    /// The request the editor closed with; nullopt when cancelled (or still open).
    const std::optional<InpaintRequest> &result() const { return m_result; }
    bool isClosed() const { return m_closed; }
    /// Completes when the preview attempt has finished, either way.
    QCoro::Task<> previewReady();

Q_SIGNALS:
    void promptTextChanged();
    void brushChanged();
    void strokeChanged();
    void cursorChanged();
    void previewChanged();
    void layoutChanged();
    void askingToDiscardChanged();
    void closed();

private:
    void setAskingToDiscard(bool asking);
    QCoro::Task<> preparePreview(QFuture<FetchedImage> picture);
    void updateImageRect();
    void close(std::optional<InpaintRequest> result);

    QString m_promptText;
    double m_brushRadius = InpaintRules::kDefaultBrushRadius;
    InpaintRules::BrushStroke m_stroke;
    bool m_isPainting = false;
    bool m_askingToDiscard = false;
    std::optional<QPointF> m_cursorPosition;
    std::optional<QSizeF> m_surfaceSize;
    std::optional<QRectF> m_imageRect;
    PreviewStatus m_previewStatus = PreviewStatus::Loading;
    QImage m_previewImage;
    QString m_previewFailure;
    std::optional<InpaintRequest> m_result;
    bool m_closed = false;
    Lifetime m_lifetime; // last: destroyed first
};
