#pragma once

#include "ChatImageAttachment.h"
#include "ChatResponse.h"
#include "GenerationStop.h"
#include "HttpClient.h"
#include "ImageGenerationOptions.h"
#include "ImageRequestProfile.h"
#include "Settings.h"

#include <QImage>
#include <QList>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

/// The client of the image API (or of the relay service that stands in for it).
///
/// Holds no settings of its own: key, URLs and model are read from `settings` at every request.
/// Direct requests speak the dialect of ImageRequestProfile. A server that refuses "response_format" as an
/// unknown parameter gets the request once more without it, and no longer sees it for the client's lifetime.
/// Generations and edits the profile streams (ImageRequestProfile::partialImages) hand their partial images,
/// decoded off the UI thread, to the caller's PartialImageSink as they arrive; the answer is the final image
/// alone. A server that refuses "stream" or "partial_images" is asked once more without them, and no longer
/// sees them at that address for the client's lifetime; one that answers a streamed request with plain JSON
/// is read as for any request. A stream that ends before its final image fails the request.
/// Failures are thrown as Failure (messages for the user) or ExternalFailure (network, JSON reader); texts
/// that came from the server never carry the API key and are cut to a readable length.
class OpenAIChatService
{
public:
    /// Shows one partial image of a running request (its index in the stream, from 0); called on the UI
    /// thread, in order, never after the request has ended or was stopped.
    using PartialImageSink = std::function<void(int index, QImage image)>;

    /// `settings` must outlive the client.
    explicit OpenAIChatService(const Settings &settings) : m_settings(settings) {}

    /// One generation from a prompt; with reference images it goes through the edit endpoint. `stop` ends it
    /// at any point with GenerationStopped.
    QCoro::Task<ChatResponse> sendMessage(QList<ChatImageAttachment> referenceImages,
                                          ImageGenerationOptions options, QString prompt,
                                          GenerationStop stop = {}, PartialImageSink onPartial = {});
    /// Repaints the transparent area of `maskImage` on `sourceImage` (inpaint and outpaint); `stop` as for
    /// sendMessage().
    QCoro::Task<ChatResponse> editGeneratedImage(ChatImageAttachment sourceImage,
                                                 ChatImageAttachment maskImage,
                                                 ImageGenerationOptions options, QString prompt,
                                                 GenerationStop stop = {}, PartialImageSink onPartial = {});

    /// Why a request with `referenceCount` reference images (or an inpaint or outpaint, when `masked`)
    /// cannot be sent with the configured model, in the user's words; nullopt when it can. Asked before
    /// anything is stored, so the user keeps the prompt and the references.
    std::optional<QString> refusalBeforeSending(qsizetype referenceCount, bool masked) const;
    /// Why `prompt`, with the requirements line the request adds for `options`, is too long for the
    /// configured model, in the user's words; nullopt when it fits. Asked before anything is stored, like
    /// refusalBeforeSending(); the requests themselves are refused the same way.
    std::optional<QString> promptRefusal(bool hasReferenceImages, const ImageGenerationOptions &options,
                                         const QString &prompt) const;

    /// The most images one send may ask for with the configured model: 1 where a request makes one image
    /// (dall-e-3, and the relay, whose requests carry no count).
    int mostImagesPerSend() const;
    /// Why only one image is offered, in the user's words; empty when several are.
    QString singleImageNote() const;
    /// `options` as a send with the configured model asks for them: normalized, the count held to
    /// mostImagesPerSend(), so that what is stored with a request is what it sends.
    ImageGenerationOptions heldToModel(const ImageGenerationOptions &options) const;

    /// The size to ask the configured model (or the relay) for a picture shaped like `picture`.
    QString sizeMatching(QSize picture) const;

    HttpClient &http() { return m_http; }

private:
    /// `task` with its texts cleaned of the key; once `stop` was used, GenerationStopped whatever it gave.
    QCoro::Task<ChatResponse> sanitized(QCoro::Task<ChatResponse> task, GenerationStop stop);
    QCoro::Task<ChatResponse> generate(QList<ChatImageAttachment> referenceImages,
                                       ImageGenerationOptions options, QString prompt,
                                       QPointer<HttpAbort> abort, PartialImageSink onPartial);
    QCoro::Task<ChatResponse> edit(ChatImageAttachment sourceImage, ChatImageAttachment maskImage,
                                   ImageGenerationOptions options, QString prompt, QPointer<HttpAbort> abort,
                                   PartialImageSink onPartial);
    /// A generation (no images) or an edit, with the one retry each of a refused "response_format" and a
    /// refused stream earns.
    QCoro::Task<HttpResult> sendDirect(ImageRequestProfile profile, QList<ChatImageAttachment> images,
                                       std::optional<ChatImageAttachment> maskAttachment,
                                       ImageGenerationOptions options, QString composedPrompt, QString apiKey,
                                       QPointer<HttpAbort> abort, PartialImageSink onPartial);
    QCoro::Task<HttpResult> sendGenerationRequest(ImageRequestProfile profile, ImageGenerationOptions options,
                                                  QString composedPrompt, QString apiKey, int partialImages,
                                                  QPointer<HttpAbort> abort, PartialImageSink onPartial);
    QCoro::Task<HttpResult> sendEditRequest(ImageRequestProfile profile, QList<ChatImageAttachment> images,
                                            ImageGenerationOptions options, QString prompt,
                                            std::optional<ChatImageAttachment> maskAttachment, QString apiKey,
                                            int partialImages, QPointer<HttpAbort> abort,
                                            PartialImageSink onPartial);
    /// Posts one request of the image API; with `streamed`, an event-stream answer is read as it arrives
    /// (its partial images go to `onPartial`) and yields its completed event's data as the body.
    QCoro::Task<HttpResult> postImageRequest(QNetworkRequest request, QByteArray body, bool streamed,
                                             QPointer<HttpAbort> abort, PartialImageSink onPartial);
    /// How many partial images the next request with `profile` for `options` asks for; 0 once its address
    /// refused them.
    int partialImagesFor(const ImageRequestProfile &profile, const ImageGenerationOptions &options) const;
    QCoro::Task<ChatResponse> sendViaWorker(QString composedPrompt,
                                            QList<ChatImageAttachment> referenceImages,
                                            ImageGenerationOptions options, QString prompt, QString relayBase,
                                            QPointer<HttpAbort> abort);
    QCoro::Task<ChatResponse> sendEditViaWorker(QString composedPrompt, ChatImageAttachment maskImage,
                                                ImageGenerationOptions options, QString prompt,
                                                ChatImageAttachment sourceImage, QString relayBase,
                                                QPointer<HttpAbort> abort);
    QCoro::Task<ChatResponse> readDirectAnswer(HttpResult result, ImageRequestProfile profile,
                                               bool hasReferenceImages, ImageGenerationOptions options);
    QCoro::Task<ChatResponse> readRelayAnswer(HttpResult result, bool hasReferenceImages,
                                              ImageGenerationOptions options);

    const Settings &m_settings;
    HttpClient m_http;
    bool m_responseFormatRejected = false;
    QSet<QString> m_streamRejected; // image API addresses that refused "stream" or "partial_images"

    Lifetime m_lifetime; // last: destroyed first
};
