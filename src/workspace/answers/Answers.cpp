#include "Answers.h"

#include "Draft.h"
#include "GenerationQueue.h"
#include "GenerationStop.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
#include "RateLimit.h"
#include "SessionList.h"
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
    // The timeline shows the open session; a job of another one is seen there when it is opened.
    const auto isShown = [sessions = &parts.sessions, session = request.sessionId] {
        const auto &active = sessions->activeSession();
        return active && active->id == session;
    };

    Outcome outcome;
    std::optional<GenerationQueue::Place> place =
        parts.queue.join(job.id(), request.sessionId, request.prompt, request.options, job.stop());
    if (place && isShown()) {
        // Shown while the job waits and runs; never stored.
        parts.timeline.model()->append(Timeline::placeholder(job.id(), request.options));
        parts.timeline.scrollToBottom(true);
    }
    // A request an earlier run left queued was recorded then.
    std::optional<qint64> requestId = request.id;
    try {
        if (!place)
            throw Failure(GenerationQueue::fullText());
        if (!requestId)
            requestId = (co_await alive.guard(parts.storage.recordQueuedRequest(request))).id;
        co_await alive.guard(place->turn());
        co_await alive.guard(parts.storage.startQueuedRequest(*requestId));
        const ChatResponse response = co_await alive.guard(sendWithRetries(*place, request, references));
        // Stored as the job's answer, it takes the place of the job's placeholder.
        outcome.answer = co_await alive.guard(
            parts.storage.saveAnswer(response.botMessage(request.options, request.prompt).withJobId(job.id()),
                                     request.sessionId, *requestId));
    } catch (const GenerationStopped &) {
        outcome.stopped = true;
        outcome.failure = std::current_exception();
    } catch (const LeftQueue &) {
        outcome.stopped = true;
        outcome.removed = true;
        outcome.failure = std::current_exception();
    } catch (const std::exception &) {
        // A request abandoned because the workspace closed is no failure worth storing: it ends the flow.
        outcome.failure = std::current_exception();
    }

    if (outcome.failure) {
        const QString text = outcome.removed   ? LeftQueue().message()
                             : outcome.stopped ? QStringLiteral("已停止生成。")
                                               : QStringLiteral("生成失败：") + failureText(outcome.failure);
        const ChatMessage failed(
            {.text = text, .role = Role::bot, .generationOptions = request.options, .jobId = job.id()});
        try {
            outcome.answer = co_await alive.guard(
                requestId ? parts.storage.saveAnswer(failed, request.sessionId, *requestId)
                          : parts.storage.saveMessage(failed, request.sessionId));
        } catch (const std::exception &) {
            parts.dialogs.showFailure(QStringLiteral("保存错误消息失败："));
        }
    }
    parts.timeline.clearPartialImage(job.id());
    if (isShown())
        parts.timeline.scrollToBottom(true);
    co_return outcome;
}

QCoro::Task<ChatResponse> Answers::sendWithRetries(GenerationQueue::Place &place, GenerationRequest request,
                                                   QList<ChatImageAttachment> references)
{
    const auto alive = m_lifetime.token();
    const quint64 jobId = place.id();
    const qint64 sessionId = request.sessionId;
    // Partial images are shown in the placeholder while the answer is made, never stored.
    const auto showPartial = [timeline = QPointer<Timeline>(&m_parts.timeline),
                              sessions = QPointer<SessionList>(&m_parts.sessions), jobId,
                              sessionId](int index, QImage image) {
        if (timeline && sessions && sessions->activeSession() && sessions->activeSession()->id == sessionId)
            timeline->showPartialImage(jobId, index, std::move(image));
    };
    for (;;) {
        std::optional<QFuture<void>> retry;
        try {
            co_return co_await alive.guard(
                request.isEdit() ? m_chatService.editGeneratedImage(*request.sourceImage, *request.maskImage,
                                                                    request.options, request.prompt,
                                                                    place.stop(), showPartial)
                                 : m_chatService.sendMessage(references, request.options, request.prompt,
                                                             place.stop(), showPartial));
        } catch (const RateLimited &limited) {
            // A busy server said when to come back: the job waits in its place, the others keep theirs.
            retry = place.retryAfter(limited.wait());
            if (!retry)
                throw;
        }
        co_await alive.guard(*retry);
    }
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
