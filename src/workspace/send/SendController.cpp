#include "SendController.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationQueue.h"
#include "GenerationStop.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
#include "QueueOffer.h"
#include "RateLimit.h"
#include "SessionList.h"
#include "StoredLists.h"
#include "Timeline.h"
#include "WorkspaceDialogs.h"

#include <QDateTime>
#include <QPointer>

#include <qcoro/qcorofuture.h>

SendController::SendController(WorkspaceParts parts, OpenAIChatService &chatService, QObject *parent)
    : QObject(parent), m_parts(parts), m_chatService(chatService)
{}

void SendController::handleSend()
{
    // While generations run, the prompt joins the queue; only the storing of another prompt (it belongs to
    // the session shown), an edit being prepared or the clearing of all data make it wait.
    if (m_parts.lock.refuse(QStringLiteral("发送")) || refuseWhenQueueFull())
        return;
    m_parts.flows.start(sendFlow());
}

bool SendController::refuseWhenQueueFull() const
{
    if (!m_parts.queue.isFull())
        return false;
    m_parts.dialogs.showNotice(GenerationQueue::fullText());
    return true;
}

QCoro::Task<> SendController::sendFlow()
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    const std::optional<ChatSessionInfo> session = parts.sessions.activeSession();
    const QString prompt = parts.draft.text().trimmed();
    const QList<ChatImageAttachment> references = parts.draft.attachments();
    const QList<ImageParent> parents = parts.draft.referenceParents();
    const ImageGenerationOptions options = parts.draft.options().normalized();
    if (!session || (prompt.isEmpty() && references.isEmpty()))
        co_return;
    if (const auto refusal = LocalPromptFilter::evaluateLocalSafety(!references.isEmpty(), prompt)) {
        parts.dialogs.showNotice(*refusal);
        co_return;
    }
    if (const auto refusal = m_chatService.refusalBeforeSending(references.size(), false)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }
    if (const auto refusal = m_chatService.promptRefusal(!references.isEmpty(), options, prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }

    const ChatMessage userMessage(
        {.text = prompt,
         .role = Role::user,
         .localImages = parts.draft.retainReferenceImages() ? references : QList<ChatImageAttachment>{},
         .generationOptions = options});
    std::optional<ChatMessage> storedUser;
    QList<ChatSessionInfo> sessions;
    std::exception_ptr failure;
    parts.lock.setStoringPrompt(true);
    try {
        storedUser = co_await alive.guard(parts.storage.saveMessage(userMessage, session->id));
        co_await alive.guard(parts.storage.maybeUpdateSessionTitleFromMessage(session->id, prompt));
        sessions = co_await alive.guard(parts.storage.loadSessions());
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    parts.lock.setStoringPrompt(false);
    if (failure) {
        parts.dialogs.showError(QStringLiteral("保存用户消息失败：") + failureText(failure));
        co_return;
    }

    parts.sessions.apply(std::move(sessions));
    parts.timeline.model()->append(*storedUser);
    parts.draft.clear();
    parts.timeline.scrollToBottom(true);
    // What is sent again later is what the user message keeps.
    co_await answerAndKeep({.sessionId = session->id,
                            .userMessageId = storedUser->id(),
                            .route = GenerationRequest::Route::generate,
                            .prompt = prompt,
                            .options = options,
                            .referenceImages = userMessage.localImages(),
                            .referenceCount = int(references.size()),
                            .parents = parents},
                           references);
}

QCoro::Task<> SendController::answerAndKeep(GenerationRequest request, QList<ChatImageAttachment> references)
{
    const Outcome outcome = co_await answer(std::move(request), std::move(references));
    if (outcome.succeeded())
        m_parts.flows.start(keepAnswerImages(*outcome.answer));
}

void SendController::retry(qint64 answerId)
{
    if (!m_parts.lock.refuse(QStringLiteral("重新生成")) && !refuseWhenQueueFull())
        m_parts.flows.start(retryFlow(answerId));
}

QCoro::Task<> SendController::retryFlow(qint64 answerId)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    std::optional<GenerationRequest> request;
    parts.lock.setStoringPrompt(true); // from the press until the request runs: nothing else starts
    try {
        request = co_await alive.guard(parts.storage.loadRequestForAnswer(answerId));
    } catch (const std::exception &) {
        parts.lock.setStoringPrompt(false);
        parts.dialogs.showFailure(QStringLiteral("重新生成失败："));
        co_return;
    }
    if (request && request->referenceCount > request->referenceImages.size() &&
        !co_await alive.guard(goOnWithoutReferences(*request))) {
        parts.lock.setStoringPrompt(false);
        co_return;
    }
    parts.lock.setStoringPrompt(false);
    if (!request) {
        parts.dialogs.showNotice(QStringLiteral("这条回答没有可重新发送的请求。"));
        co_return;
    }
    // The model may have changed since: a prompt it takes no longer is refused before anything is stored.
    if (const auto refusal = m_chatService.promptRefusal(
            !request->referenceImages.isEmpty() || request->isEdit(), request->options, request->prompt)) {
        parts.dialogs.showError(*refusal);
        co_return;
    }
    request->referenceCount = int(request->referenceImages.size());
    request->id.reset();
    request->answerMessageId.reset();
    request->startedAt = Timestamp::now();
    const QList<ChatImageAttachment> references = request->referenceImages;
    co_await answerAndKeep(std::move(*request), references);
}

void SendController::offerQueuedGenerations()
{
    m_parts.flows.start(offerFlow());
}

QCoro::Task<> SendController::offerFlow()
{
    const QList<GenerationRequest> requests = co_await QueueOffer::ask(m_parts, m_lifetime.token());
    // Each joins the queue before the next one starts: they keep their order.
    for (const GenerationRequest &request : requests)
        m_parts.flows.start(answerAndKeep(request, request.referenceImages));
}

QCoro::Task<bool> SendController::goOnWithoutReferences(GenerationRequest request)
{
    const QString missing =
        QStringLiteral(
            "这条回答是用 %1 张参考图生成的，但“本地保存参考图原始数据”已关闭，这些参考图没有保存。")
            .arg(request.referenceCount);
    if (request.prompt.trimmed().isEmpty()) {
        m_parts.dialogs.showNotice(
            missing + QStringLiteral("它只有参考图、没有提示词，无法重新发送；请重新添加参考图后再发送。"));
        co_return false;
    }
    co_return co_await m_parts.dialogs.confirm(
        QStringLiteral("参考图未保存"),
        missing + QStringLiteral("继续将只按提示词重新生成，不带参考图，结果会与原来不同；也可以取消，"
                                 "重新添加参考图后再发送。"),
        QStringLiteral("不带参考图继续"));
}

QCoro::Task<SendController::Outcome>
SendController::answer(GenerationRequest request, QList<ChatImageAttachment> references, GenerationStop stop)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    MessageListModel &messages = *parts.timeline.model();
    // The timeline shows the open session; a job of another one is seen there when it is opened.
    const auto isShown = [sessions = &parts.sessions, session = request.sessionId] {
        const auto &active = sessions->activeSession();
        return active && active->id == session;
    };

    Outcome outcome;
    std::optional<GenerationQueue::Place> place =
        parts.queue.join(request.sessionId, request.prompt, request.options, stop);
    const quint64 jobId = place ? place->id() : 0;
    if (place && isShown()) {
        messages.append(Timeline::placeholder(jobId, request.options));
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
        const ChatMessage stored = co_await alive.guard(parts.storage.saveAnswer(
            response.botMessage(request.options, request.prompt), request.sessionId, *requestId));
        StoredLists lists = co_await StoredLists::load(parts.storage, parts.history, alive);
        if (isShown())
            messages.replacePlaceholder(jobId, stored);
        std::move(lists).show(parts.sessions, parts.history);
        outcome.answer = stored;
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
        const ChatMessage failed({.text = text, .role = Role::bot, .generationOptions = request.options});
        try {
            outcome.answer = co_await alive.guard(
                requestId ? parts.storage.saveAnswer(failed, request.sessionId, *requestId)
                          : parts.storage.saveMessage(failed, request.sessionId));
            QList<ChatSessionInfo> reloaded = co_await alive.guard(parts.storage.loadSessions());
            if (isShown())
                messages.replacePlaceholder(jobId, *outcome.answer);
            parts.sessions.apply(std::move(reloaded));
        } catch (const std::exception &) {
            parts.dialogs.showFailure(QStringLiteral("保存错误消息失败："));
        }
    }
    parts.timeline.clearPartialImage(jobId);
    if (isShown())
        parts.timeline.scrollToBottom(true);
    co_return outcome;
}

QCoro::Task<ChatResponse> SendController::sendWithRetries(GenerationQueue::Place &place,
                                                          GenerationRequest request,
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

QCoro::Task<> SendController::keepAnswerImages(ChatMessage answer)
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

    std::optional<ChatMessage> stored;
    try {
        stored = co_await alive.guard(
            m_parts.storage.updateMessage(answer.withGeneratedImages(persisted), messageId));
    } catch (const std::exception &) {
        co_return; // the URL images stay as they were
    }
    if (stored)
        m_parts.timeline.model()->replaceById(messageId, *stored);
    m_parts.flows.start(refreshListsInBackground());
}

QCoro::Task<QList<GeneratedImageAsset>> SendController::fetchUrlImages(QList<GeneratedImageAsset> images,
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

QCoro::Task<> SendController::refreshListsInBackground()
{
    const quint64 shownBefore = m_parts.sessions.listsShown();
    const auto alive = m_lifetime.token();
    StoredLists lists;
    try {
        lists = co_await StoredLists::load(m_parts.storage, m_parts.history, alive);
    } catch (const std::exception &) {
        co_return;
    }
    // A flow that showed lists meanwhile (clearing all data, say) may have read after this reload.
    if (m_parts.sessions.listsShown() != shownBefore)
        co_return;
    std::move(lists).show(m_parts.sessions, m_parts.history);
}
