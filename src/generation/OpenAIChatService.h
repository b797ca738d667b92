#pragma once

#include "ChatImageAttachment.h"
#include "ChatResponse.h"
#include "HttpClient.h"
#include "ImageGenerationOptions.h"
#include "Settings.h"

#include <QList>

#include <optional>

/// The client of the image API (or of the relay service that stands in for it).
///
/// Holds no settings of its own: key, URLs and model are read from `settings` at every request.
/// Failures are thrown as Failure (messages for the user) or ExternalFailure (network, JSON reader).
class OpenAIChatService
{
public:
    /// `settings` must outlive the client.
    explicit OpenAIChatService(const Settings &settings) : m_settings(settings) {}

    /// One generation from a prompt; with reference images it goes through the edit endpoint.
    QCoro::Task<ChatResponse> sendMessage(QList<ChatImageAttachment> referenceImages,
                                          ImageGenerationOptions options, QString prompt);
    /// Repaints the transparent area of `maskImage` on `sourceImage` (inpaint and outpaint).
    QCoro::Task<ChatResponse> editGeneratedImage(ChatImageAttachment sourceImage,
                                                 ChatImageAttachment maskImage,
                                                 ImageGenerationOptions options, QString prompt);

    HttpClient &http() { return m_http; }

private:
    QCoro::Task<HttpResult> sendGenerationRequest(ImageGenerationOptions options, QString composedPrompt,
                                                  QString apiKey);
    QCoro::Task<HttpResult> sendEditRequest(QList<ChatImageAttachment> images, ImageGenerationOptions options,
                                            QString prompt, std::optional<ChatImageAttachment> maskAttachment,
                                            QString apiKey);
    QCoro::Task<ChatResponse> sendViaWorker(QString composedPrompt,
                                            QList<ChatImageAttachment> referenceImages,
                                            ImageGenerationOptions options, QString prompt,
                                            QString relayBase);
    QCoro::Task<ChatResponse> sendEditViaWorker(QString composedPrompt, ChatImageAttachment maskImage,
                                                ImageGenerationOptions options, QString prompt,
                                                ChatImageAttachment sourceImage, QString relayBase);
    QCoro::Task<ChatResponse> readDirectAnswer(HttpResult result, bool hasReferenceImages,
                                               ImageGenerationOptions options);
    QCoro::Task<ChatResponse> readRelayAnswer(HttpResult result, bool hasReferenceImages,
                                              ImageGenerationOptions options);

    const Settings &m_settings;
    HttpClient m_http;
};
