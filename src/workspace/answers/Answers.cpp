#include "Answers.h"

#include "Draft.h"
#include "GenerationStop.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorofuture.h>

Answers::Answers(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent)
    : QObject(parent), m_parts(parts), m_chatService(chatService)
{}

QCoro::Task<Answers::Outcome> Answers::answer(GenerationJob handedOn, GenerationRequest request,
                                              QList<ChatImageAttachment> references)
{
    // A local ends with the body (however it ends), before the awaiting flow resumes; a parameter would live
    // on with the coroutine's frame.
    const GenerationJob job = std::move(handedOn);
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;

    // Shown while the request runs; never stored.
    parts.timeline.model()->append(ChatMessage({.text = QString(),
                                                .role = Role::bot,
                                                .generationOptions = request.options,
                                                .deliveryState = MessageDeliveryState::pending,
                                                .jobId = job.id()}));
    parts.timeline.scrollToBottom(true);

    Outcome outcome;
    std::optional<qint64> requestId;
    try {
        requestId = (co_await alive.guard(parts.storage.recordGenerationRequest(request))).id;
        // Partial images are shown in the placeholder while the answer is made, never stored.
        const auto showPartial = [timeline = QPointer<Timeline>(&parts.timeline)](int index, QImage image) {
            if (timeline)
                timeline->showPartialImage(index, std::move(image));
        };
        const ChatResponse response = co_await alive.guard(
            request.isEdit()
                ? m_chatService.editGeneratedImage(*request.sourceImage, *request.maskImage, request.options,
                                                   request.prompt, job.stop(), showPartial)
                : m_chatService.sendMessage(references, request.options, request.prompt, job.stop(),
                                            showPartial));
        // Stored as the job's answer, it takes the place of the job's placeholder.
        outcome.answer = co_await alive.guard(
            parts.storage.saveAnswer(response.botMessage(request.options, request.prompt).withJobId(job.id()),
                                     request.sessionId, *requestId));
    } catch (const GenerationStopped &) {
        outcome.stopped = true;
        outcome.failure = std::current_exception();
    } catch (const std::exception &) {
        // A request abandoned because the workspace closed is no failure worth storing: it ends the flow.
        outcome.failure = std::current_exception();
    }

    if (outcome.failure) {
        const ChatMessage failed({.text = outcome.stopped
                                              ? QStringLiteral("已停止生成。")
                                              : QStringLiteral("生成失败：") + failureText(outcome.failure),
                                  .role = Role::bot,
                                  .generationOptions = request.options,
                                  .jobId = job.id()});
        try {
            outcome.answer = co_await alive.guard(
                requestId ? parts.storage.saveAnswer(failed, request.sessionId, *requestId)
                          : parts.storage.saveMessage(failed, request.sessionId));
        } catch (const std::exception &) {
            parts.dialogs.showFailure(QStringLiteral("保存错误消息失败："));
        }
    }
    parts.timeline.clearPartialImage();
    parts.timeline.scrollToBottom(true);
    co_return outcome;
}

QCoro::Task<> Answers::keepImages(ChatMessage answer)
{
    const QList<GeneratedImageAsset> images = answer.generatedImages();
    const bool needsFetch = std::any_of(
        images.begin(), images.end(), [](const auto &image) { return !image.hasBytes() && image.hasUrl(); });
    if (!needsFetch || !answer.id())
        co_return;
    const auto alive = m_lifetime.token();
    const qint64 messageId = *answer.id();
    const ImageGenerationOptions options =
        answer.generationOptions().value_or(m_parts.draft.options().normalized());

    const QList<GeneratedImageAsset> persisted = co_await alive.guard(fetchUrlImages(images, options));
    bool fetchedAny = false;
    for (qsizetype i = 0; i < images.size() && persisted.size() == images.size(); ++i)
        fetchedAny = fetchedAny || (!images[i].hasBytes() && persisted[i].hasBytes());
    if (!fetchedAny)
        co_return;

    try {
        co_await alive.guard(m_parts.storage.updateMessage(answer.withGeneratedImages(persisted), messageId));
    } catch (const std::exception &) {
        // The URL images stay as they were.
    }
}

QCoro::Task<QList<GeneratedImageAsset>> Answers::fetchUrlImages(QList<GeneratedImageAsset> images,
                                                                ImageGenerationOptions options)
{
    const auto alive = m_lifetime.token();
    QList<GeneratedImageAsset> result;
    for (const GeneratedImageAsset &image : images) {
        if (image.hasBytes() || !image.hasUrl()) {
            result.append(image);
            continue;
        }
        // The same fetch as the tile showing the image: one request between them. Empty bytes: the fetch
        // failed, not reported, and the image stays a URL image.
        const QByteArray fetched = co_await alive.guard(m_parts.images.fetchRemote(*image.imageUrl()));
        if (fetched.isEmpty()) {
            result.append(image);
            continue;
        }
        // A name made here states the picture's own size, not the size asked for.
        const QString name = image.fileName().isEmpty()
                                 ? QStringLiteral("generated_%1_%2.png")
                                       .arg(ImageFiles::pixelSizeOf(fetched).value_or(options.size()))
                                       .arg(QDateTime::currentMSecsSinceEpoch())
                                 : image.fileName();
        result.append(GeneratedImageAsset::fromBytes(fetched, name, image.mimeType()));
    }
    co_return result;
}
