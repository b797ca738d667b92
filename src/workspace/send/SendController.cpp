#include "SendController.h"

#include "Draft.h"
#include "FlowGroup.h"
#include "GenerationLock.h"
#include "GenerationStop.h"
#include "ImageCache.h"
#include "ImageFiles.h"
#include "LocalPromptFilter.h"
#include "LocalStorageService.h"
#include "OpenAIChatService.h"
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
    // One generation or edit at a time, whatever the view offers: a second one would answer into the
    // session the first one is filling.
    if (m_parts.lock.refuse(QStringLiteral("发送")))
        return;
    m_parts.flows.start(sendFlow());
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
    // From the press until the request runs the prompt belongs to the session shown: nothing else starts.
    WorkHold preparation = parts.lock.hold(GenerationLock::Hold::preparing);
    try {
        storedUser = co_await alive.guard(parts.storage.saveMessage(userMessage, session->id));
        co_await alive.guard(parts.storage.maybeUpdateSessionTitleFromMessage(session->id, prompt));
        sessions = co_await alive.guard(parts.storage.loadSessions());
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure) {
        parts.dialogs.showError(QStringLiteral("保存用户消息失败：") + failureText(failure));
        co_return;
    }

    parts.sessions.apply(std::move(sessions));
    parts.timeline.model()->append(*storedUser);
    parts.draft.clear();
    parts.timeline.scrollToBottom(true);
    // What is sent again later is what the user message keeps.
    co_await answerAndKeep(parts.lock.start(std::move(preparation)),
                           {.sessionId = session->id,
                            .userMessageId = storedUser->id(),
                            .route = GenerationRequest::Route::generate,
                            .prompt = prompt,
                            .options = options,
                            .referenceImages = userMessage.localImages(),
                            .referenceCount = int(references.size()),
                            .parents = parents},
                           references);
}

QCoro::Task<> SendController::answerAndKeep(GenerationJob job, GenerationRequest request,
                                            QList<ChatImageAttachment> references)
{
    const Outcome outcome = co_await answer(std::move(job), std::move(request), std::move(references));
    if (outcome.succeeded())
        m_parts.flows.start(keepAnswerImages(*outcome.answer));
}

void SendController::retry(qint64 answerId)
{
    if (!m_parts.lock.refuse(QStringLiteral("重新生成")))
        m_parts.flows.start(retryFlow(answerId));
}

QCoro::Task<> SendController::retryFlow(qint64 answerId)
{
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    std::optional<GenerationRequest> request;
    // From the press until the request runs: nothing else starts.
    WorkHold preparation = parts.lock.hold(GenerationLock::Hold::preparing);
    try {
        request = co_await alive.guard(parts.storage.loadRequestForAnswer(answerId));
    } catch (const std::exception &) {
        parts.dialogs.showFailure(QStringLiteral("重新生成失败："));
        co_return;
    }
    if (request && request->referenceCount > request->referenceImages.size() &&
        !co_await alive.guard(goOnWithoutReferences(*request)))
        co_return;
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
    co_await answerAndKeep(parts.lock.start(std::move(preparation)), std::move(*request), references);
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

QCoro::Task<SendController::Outcome> SendController::answer(GenerationJob handedOn, GenerationRequest request,
                                                            QList<ChatImageAttachment> references)
{
    // A local ends with the body (however it ends), before the awaiting flow resumes; a parameter would live
    // on with the coroutine's frame.
    const GenerationJob job = std::move(handedOn);
    const auto alive = m_lifetime.token();
    const WorkspaceParts parts = m_parts;
    MessageListModel &messages = *parts.timeline.model();

    // Shown while the request runs; never stored.
    messages.append(ChatMessage({.text = QString(),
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
        const ChatMessage stored = co_await alive.guard(parts.storage.saveAnswer(
            response.botMessage(request.options, request.prompt), request.sessionId, *requestId));
        StoredLists lists = co_await StoredLists::load(parts.storage, parts.history, alive);
        messages.replacePlaceholder(job.id(), stored);
        std::move(lists).show(parts.sessions, parts.history);
        outcome.answer = stored;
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
                                  .generationOptions = request.options});
        try {
            outcome.answer = co_await alive.guard(
                requestId ? parts.storage.saveAnswer(failed, request.sessionId, *requestId)
                          : parts.storage.saveMessage(failed, request.sessionId));
            QList<ChatSessionInfo> reloaded = co_await alive.guard(parts.storage.loadSessions());
            messages.replacePlaceholder(job.id(), *outcome.answer);
            parts.sessions.apply(std::move(reloaded));
        } catch (const std::exception &) {
            parts.dialogs.showFailure(QStringLiteral("保存错误消息失败："));
        }
    }
    parts.timeline.clearPartialImage();
    parts.timeline.scrollToBottom(true);
    co_return outcome;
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
